#pragma once

#include <cstdint>
#include <filesystem>

namespace corvane {

// Gives the file open as `to` (empty, for writing) the whole content of the file open as `from`:
// shared with it block for block where the file system can (a reflink: no byte is copied and
// no space taken), copied in the kernel otherwise. Returns true for a reflink. Throws FileError
// naming `toPath` when the copy fails (a full disk among others).
bool cloneOrCopyFile(int from, int to, const std::filesystem::path& toPath);

}  // namespace corvane
