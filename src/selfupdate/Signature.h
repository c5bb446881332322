#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Ed25519.h"

namespace corvane {

// A signed launcher file is the executable followed by a trailer of 80 bytes:
//
//   [ executable bytes ... ][ Ed25519 signature: 64 bytes ][ magic: "CORVANE-SIG-V1\0\0" ]
//
// The signature covers every byte before the trailer. The executable still runs, since the
// loader ignores bytes past the end of its segments.
inline constexpr std::size_t kSignatureBytes = kEd25519SignatureBytes;
inline constexpr std::string_view kSignatureMagic{"CORVANE-SIG-V1\0\0", 16};
inline constexpr std::size_t kTrailerBytes = kSignatureBytes + kSignatureMagic.size();

// True only when `signedBytes` ends with a well-formed trailer whose signature over the bytes
// before it verifies with the key that `publisherKeyHex` names. A missing or malformed key
// verifies nothing.
bool hasPublisherSignature(std::string_view signedBytes, std::string_view publisherKeyHex);

// The same for a file on disk; a file that cannot be read verifies nothing.
bool fileHasPublisherSignature(const std::filesystem::path& file, std::string_view publisherKeyHex);

}  // namespace corvane
