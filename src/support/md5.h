#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace corvane {

// The running state of one RFC 1321 digest computation.
struct Md5State {
    std::uint32_t state[4];  // A, B, C, D
    std::uint32_t count[2];  // bits fed so far, low word first
    std::uint8_t buffer[64];
};

using Md5Digest = std::array<std::uint8_t, 16>;

void md5Reset(Md5State& state);
void md5Feed(Md5State& state, const void* bytes, std::size_t count);
void md5Block(std::uint32_t words[4], const std::uint8_t block[64]);
Md5Digest md5Finish(Md5State& state);

// Digest of the whole stream from its first byte; the position is restored afterwards,
// also when a read fails.
Md5Digest md5OfStream(std::istream& stream);
// 32 upper-case hexadecimal digits.
std::string md5Text(const Md5Digest& digest);

}  // namespace corvane
