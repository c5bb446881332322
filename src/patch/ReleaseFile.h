#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Each release folder holds this file, naming the folder's own address below the distribution
// root ("patchlist_1.releases/7/"). Read through the server folder's link, it tells a run which
// release it began on, so that the run fetches everything from that release even when the
// link is switched to a newer one meanwhile.
inline constexpr const char* kReleaseFileName = "release.txt";

// The address of release `number` of the server folder named `serverFolder`.
std::string releaseAddress(const std::string& serverFolder, long number);

// The release the text names when it is exactly releaseAddress(serverFolder, n) for some n,
// one line end after it allowed; nothing otherwise.
std::optional<std::string> namedRelease(const std::string& serverFolder, std::string_view text);

// The address of the release the text names, for the server folder at `fileArea` (its address,
// ending with "/"): the release's address beside the server folder's. Nothing when the text
// names no release of that folder.
std::optional<std::string> pinnedFileArea(const std::string& fileArea, std::string_view text);

}  // namespace corvane
