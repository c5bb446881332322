#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <stdexcept>
#include <string>

namespace corvane {

// The running state of one RFC 1321 digest computation.
struct Md5State {
    std::uint32_t state[4];  // A, B, C, D
    std::uint32_t count[2];  // bits fed so far, low word first
    std::uint8_t buffer[64];
};

using Md5Digest = std::array<std::uint8_t, 16>;

// Opening or reading a file for its digest failed; carries the file involved.
class Md5FileError : public std::runtime_error {
  public:
    Md5FileError(const std::filesystem::path& file, const std::string& what)
        : std::runtime_error(what + ": " + file.string()), file_(file) {}
    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
};

void md5Reset(Md5State& state);
void md5Feed(Md5State& state, const void* bytes, std::size_t count);
void md5Block(std::uint32_t words[4], const std::uint8_t block[64]);
Md5Digest md5Finish(Md5State& state);

// Digest of the whole stream from its first byte; the position is restored afterwards,
// also when a read fails.
Md5Digest md5OfStream(std::istream& stream);
// Opens the file exclusively (an exclusive advisory lock on POSIX: a file locked by another
// holder fails to open), digests it and closes it on every path. Throws Md5FileError.
Md5Digest md5OfFile(const std::filesystem::path& file);
// 32 upper-case hexadecimal digits.
std::string md5Text(const Md5Digest& digest);

}  // namespace corvane
