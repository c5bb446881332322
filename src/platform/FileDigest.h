#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/md5.h"

namespace corvane {

// Opening or reading a file for its digest failed; carries the file involved.
class Md5FileError : public std::runtime_error {
  public:
    Md5FileError(const std::filesystem::path& file, const std::string& what)
        : std::runtime_error(what + ": " + file.string()), file_(file) {}
    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
};

// The file is a folder, a FIFO, a socket or a device: it has no content of its own to digest,
// and opening it could block or act on the device, so it is never opened.
class NotRegularFileError : public Md5FileError {
  public:
    explicit NotRegularFileError(const std::filesystem::path& file)
        : Md5FileError(file, "not a regular file") {}
};

// Opens the file exclusively (an exclusive advisory lock on POSIX: a file locked by another
// holder fails to open), digests it and closes it on every path. Throws Md5FileError, or
// NotRegularFileError for a file that is not a regular file.
Md5Digest md5OfFile(const std::filesystem::path& file);

// The same, asking `stopRequested` before each block it reads: nothing once it says so, so a
// large file holds a cancel back for one block at most.
std::optional<Md5Digest> md5OfFile(const std::filesystem::path& file,
                                   const std::function<bool()>& stopRequested);

}  // namespace corvane
