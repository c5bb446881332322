#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Ed25519.h"

namespace corvane {

// A signed launcher file is the executable followed by the version text it was built as and a
// trailer of 82 bytes:
//
//   [ executable bytes ... ][ version text ][ version length: 2 bytes, little-endian ]
//   [ Ed25519 signature: 64 bytes ][ magic: "CORVANE-SIG-V2\0\0" ]
//
// The signature covers every byte before it, the version text and its length included, so a
// signed launcher cannot be offered as another version than its own. The executable still
// runs, since the loader ignores bytes past the end of its segments.
inline constexpr std::size_t kSignatureBytes = kEd25519SignatureBytes;
inline constexpr std::string_view kSignatureMagic{"CORVANE-SIG-V2\0\0", 16};
inline constexpr std::size_t kVersionLengthBytes = 2;
inline constexpr std::size_t kTrailerBytes =
    kVersionLengthBytes + kSignatureBytes + kSignatureMagic.size();
inline constexpr std::size_t kMaxSignedVersionBytes = 0xFFFF;

// The version text of `signedBytes` when they end with a well-formed trailer whose signature
// verifies with the key that `publisherKeyHex` names; nothing otherwise. A missing or
// malformed key verifies nothing.
std::optional<std::string> publisherSignedVersion(std::string_view signedBytes,
                                                  std::string_view publisherKeyHex);
bool hasPublisherSignature(std::string_view signedBytes, std::string_view publisherKeyHex);

// The bytes of the trailer and version text that `signedBytes` end with, verified or not; 0
// when they end with none.
std::size_t signedTrailerBytes(std::string_view signedBytes);

// The same for a file on disk; a file that cannot be read verifies nothing.
std::optional<std::string> filePublisherSignedVersion(const std::filesystem::path& file,
                                                      std::string_view publisherKeyHex);
bool fileHasPublisherSignature(const std::filesystem::path& file, std::string_view publisherKeyHex);

}  // namespace corvane
