#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane {

// Content-defined chunks: a rolling gear hash over the bytes picks the cut points, so an
// insertion or a rewrite moves the cuts only near itself and the chunks of the rest of a file
// stay the same from one release to the next. The publisher and the launcher cut with these
// same constants and the same table; changing any of them changes every chunk of the store.
inline constexpr std::size_t kChunkMinBytes = 16 * 1024;
inline constexpr std::size_t kChunkAverageBytes = 64 * 1024;
inline constexpr std::size_t kChunkMaxBytes = 256 * 1024;

// The length of the chunk that begins at `data`: at least kChunkMinBytes (unless fewer bytes are
// left), at most kChunkMaxBytes. `data` holds the rest of the file, or at least kChunkMaxBytes of
// it; a cut never depends on bytes past the maximum.
std::size_t nextChunkLength(const std::uint8_t* data, std::size_t size);

// The lengths of all chunks of `bytes`, in order; none for no bytes.
std::vector<std::size_t> chunkLengths(std::string_view bytes);

}  // namespace corvane
