#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The version text that a launcher file was built as, read from the note its build wrote
// (support/LauncherVersionNote.h). Nothing when the bytes are no 64-bit ELF file or carry no
// such note. Bytes after the file's end, such as a signature trailer, do not matter.
std::optional<std::string> launcherBuiltVersion(std::string_view fileBytes);

// The same for a file on disk; a file that cannot be read has none.
std::optional<std::string> fileLauncherBuiltVersion(const std::filesystem::path& file);

}  // namespace corvane
