#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host/HostCheck.h"

namespace corvane {

// How long before its expiry a list signature is reported, so that it is re-signed in time.
inline constexpr std::chrono::days kSignatureExpiryWarning{7};

// The signature beside each list of `names` (as the launcher requests them, below `root`) must
// be one that launchers built with `publisherKeyHex` accept at `now`; a list that is missing is
// left to the other checks. A signature that expires within kSignatureExpiryWarning is a warning,
// an expired one an error. Without a key only the signatures present are read, for their expiry.
void checkListSignatures(const std::filesystem::path& root, const std::vector<std::string>& names,
                         const std::string& publisherKeyHex, std::chrono::sys_seconds now,
                         std::vector<HostFinding>& findings);

}  // namespace corvane
