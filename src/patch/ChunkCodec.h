#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "patch/ChunkManifest.h"

namespace corvane {

// Stored chunks are one zstd frame each that records its content size. Level 1: on game data it
// stores the same size as level 3 at up to twice the speed, which a full publish pays on top of
// its bzip2 archives; chunks stored at another level decode the same.
inline constexpr int kChunkZstdLevel = 1;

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
