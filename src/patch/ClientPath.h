#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The local file that a patch list entry path names: the client directory followed directly
// by the path, each backslash turned into "/". Nothing when the path names no client file:
// it is empty, does not start with a separator (it would name a sibling of the client
// directory), is a root, drive or network path, has a ".." component, or ends in no file name.
//
// The lists are made on a case-insensitive file system, so each component is mapped onto an
// existing file or folder whose name differs only by case: the exact name when it exists,
// otherwise the first such name in byte order. Components from the first one that exists in
// no case on are kept as written, so a patch run creates only what is missing.
std::optional<std::filesystem::path> clientFilePath(const std::filesystem::path& clientDir,
                                                    std::string_view entryPath);

// The last component of an entry path: the file name with its extension, as status texts
// show it.
std::string entryFileName(std::string_view entryPath);

}  // namespace corvane
