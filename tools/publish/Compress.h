#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace corvane {

// Reading the source or writing the compressed file failed.
class CompressError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Writes `source` as one bzip2 stream to `destination` (replaced only when complete), reading the
// source once; returns the MD5 text of the source's content.
std::string compressFile(const std::filesystem::path& source,
                         const std::filesystem::path& destination);

}  // namespace corvane
