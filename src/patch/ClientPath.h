#pragma once

#include <filesystem>
#include <functional>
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

// The name in `folder` (ending in "/") that `name` stands for when `name` itself does not exist
// there: the first in byte order that differs from it only by case, or nothing.
using CaseVariantLookup =
    std::function<std::optional<std::string>(const std::string& folder, std::string_view name)>;

// True when the caller knows that `folder` (ending in "/") exists as written and holds `name`
// in no case: the path is then taken as written without a look at the disk.
using KnownAbsent = std::function<bool(const std::string& folder, std::string_view name)>;

// As above, asking `caseVariant` for each component that does not exist as written, and first
// `knownAbsent`, when given, for the file's own name.
std::optional<std::filesystem::path> clientFilePath(const std::filesystem::path& clientDir,
                                                    std::string_view entryPath,
                                                    const CaseVariantLookup& caseVariant,
                                                    const KnownAbsent& knownAbsent = {});

// The case variant of `name` in `folder` as the folder holds it now (read whole).
std::optional<std::string> caseVariantOnDisk(const std::string& folder, std::string_view name);

// The last component of an entry path: the file name with its extension, as status texts
// show it.
std::string entryFileName(std::string_view entryPath);

}  // namespace corvane
