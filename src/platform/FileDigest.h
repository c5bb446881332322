#pragma once

#include <filesystem>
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

// Opens the file exclusively (an exclusive advisory lock on POSIX: a file locked by another
// holder fails to open), digests it and closes it on every path. Throws Md5FileError.
Md5Digest md5OfFile(const std::filesystem::path& file);

}  // namespace corvane
