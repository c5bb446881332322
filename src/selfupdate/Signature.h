#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A signed launcher file is the executable followed by a trailer of 80 bytes:
//
//   [ executable bytes ... ][ Ed25519 signature: 64 bytes ][ magic: "CORVANE-SIG-V1\0\0" ]
//
// The signature covers every byte before the trailer. The executable still runs, since the
// loader ignores bytes past the end of its segments.
inline constexpr std::size_t kSignatureBytes = 64;
inline constexpr std::string_view kSignatureMagic{"CORVANE-SIG-V1\0\0", 16};
inline constexpr std::size_t kTrailerBytes = kSignatureBytes + kSignatureMagic.size();

using PublicKey = std::array<std::uint8_t, 32>;

// 64 hexadecimal digits, either case; anything else gives no key.
std::optional<PublicKey> parsePublicKey(std::string_view hex);
std::string toHex(const std::uint8_t* bytes, std::size_t size);

// True only when `signedBytes` ends with a well-formed trailer whose signature over the bytes
// before it verifies with the key that `publisherKeyHex` names. A missing or malformed key
// verifies nothing.
bool hasPublisherSignature(std::string_view signedBytes, std::string_view publisherKeyHex);

// The same for a file on disk; a file that cannot be read verifies nothing.
bool fileHasPublisherSignature(const std::filesystem::path& file, std::string_view publisherKeyHex);

}  // namespace corvane
