#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "patch/ChunkManifest.h"

namespace corvane {

// Stored chunks are one zstd frame each that records its content size.
inline constexpr int kChunkZstdLevel = 3;

// The stored form of a chunk's bytes.
std::string compressChunk(std::string_view bytes, int level = kChunkZstdLevel);

// The largest stored form of a chunk that the store can hold; a larger body is refused before
// more of it is read.
std::size_t maxStoredChunkBytes();

// The bytes of a stored chunk that must hold exactly `size` bytes. Throws ChunkCorrupt for
// anything else: not one zstd frame, another or no recorded size, damaged data.
std::string decompressChunk(std::string_view stored, std::size_t size);

// A chunk as it came from the store: its bytes, checked, and what was fetched for them.
struct FetchedChunk {
    std::string bytes;
    std::uint64_t storedBytes = 0;
};

// The bytes of the stored form of `chunk`, checked against its size and SHA-256. Throws
// ChunkCorrupt naming the chunk.
FetchedChunk checkedChunk(std::string_view stored, const ChunkRef& chunk);

}  // namespace corvane
