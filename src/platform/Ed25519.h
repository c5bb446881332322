#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The publisher's Ed25519 public key, the one identity every signed file of this system is
// checked against.
using PublicKey = std::array<std::uint8_t, 32>;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

// 64 hexadecimal digits, either case; anything else gives no key.
std::optional<PublicKey> parsePublicKey(std::string_view hex);
// Lower-case hexadecimal digits, two a byte.
std::string toHex(const std::uint8_t* bytes, std::size_t size);
// The bytes of an even number of hexadecimal digits, either case; anything else gives none.
std::optional<std::string> fromHex(std::string_view hex);

// True only when `signature` is a valid Ed25519 signature of `message` by `key`.
bool verifyEd25519(const PublicKey& key, std::string_view message, std::string_view signature);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace corvane
