#pragma once

#include <cstddef>
#include <string>

namespace corvane::testkit {

// `content` as one bzip2 stream, as the distribution host serves a client file.
std::string bzip2Of(const std::string& content);
// The content of a bzip2 file; throws for data that is not one complete stream.
std::string unbzip2Of(const std::string& compressed);
// The MD5 text of `content`, as a patch list carries it.
std::string md5TextOf(const std::string& content);
// `size` bytes of a fixed pattern that repeats with no power-of-two period, so that block and
// buffer boundaries fall at different places in it.
std::string patternBytes(std::size_t size);
// `size` seeded pseudo-random bytes, each one of the first `values` byte values: fewer values
// give content that bzip2 shrinks in part, but never to nothing, over several decode blocks.
std::string randomBytes(std::size_t size, unsigned seed, unsigned values = 256);
// The MD5 text of patternBytes(10000).
inline constexpr const char* kPatternOf10000Digest = "0957E1B1F4B02A32E478CCC65784AB92";

}  // namespace corvane::testkit
