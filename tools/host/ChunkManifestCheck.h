#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/HostCheck.h"

namespace corvane {

// The chunk manifest of a server folder against its patch list and the chunk store `store`:
// the same files with the same MD5, and every chunk in the store. With `deep`, every chunk is
// decoded and checked against its SHA-256 and size, and each file's chunks against its MD5 and
// SHA-256. A folder without a manifest has nothing to check: launchers take the `.zip` files.
// `shownAs` prefixes the paths of the findings.
std::vector<HostFinding> checkChunkManifest(const std::filesystem::path& folder,
                                            const std::string& shownAs,
                                            const std::filesystem::path& store, bool deep);

}  // namespace corvane
