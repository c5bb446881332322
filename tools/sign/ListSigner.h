#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sign/Signer.h"

namespace corvane {

// How long a list signature stays valid unless the operator says otherwise.
inline constexpr std::chrono::days kDefaultSignatureValidity{30};

// The text of "<name>.sig" for a file of these bytes.
std::string detachedSignatureText(const SigningKey& key, const std::string& name,
                                  std::string_view bytes, std::uint64_t serial,
                                  std::chrono::sys_seconds expires);

// Writes "<file>.sig" beside `file` for its bytes, under `name` (the file as the launcher
// requests it, with "/"), with a serial of the publish time `now` in seconds, or one past the
// serial in `previousSignature` (an empty path or a missing file: none) when that is not older. The
// signature is written under a temporary name and renamed into place, so a launcher never reads
// half of it. Returns the serial written.
std::uint64_t signFileAs(const SigningKey& key, const std::filesystem::path& file,
                         const std::string& name, const std::filesystem::path& previousSignature,
                         std::chrono::sys_seconds now,
                         std::chrono::seconds validity = kDefaultSignatureValidity);

// signFileAs for `root`/`name`, after the signature already beside it.
std::uint64_t signListFile(const SigningKey& key, const std::filesystem::path& root,
                           const std::string& name, std::chrono::sys_seconds now,
                           std::chrono::seconds validity = kDefaultSignatureValidity);

// The lists of a host's distribution folder that the launcher checks: Settings.txt,
// Version.txt and every patchlist_*/patchlist.patchl with the chunk manifest beside it, those
// present, in a fixed order.
std::vector<std::string> signedListNames(const std::filesystem::path& root);

// Signs every list of signedListNames; returns the names signed.
std::vector<std::string> signLists(const SigningKey& key, const std::filesystem::path& root,
                                   std::chrono::sys_seconds now,
                                   std::chrono::seconds validity = kDefaultSignatureValidity);

// `lists KEYFILE ROOT [--days N]` of corvane-sign: signs the lists now, valid for N days
// (default 30), and names each on `out`. Returns the exit status; a bad argument is a
// SignerError.
int listsCommand(const std::vector<std::string>& args, std::ostream& out);

}  // namespace corvane
