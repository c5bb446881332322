#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace corvane {

// Reads the open file from its current position to its end in large pieces and hands each
// chunk, cut as the publisher cuts (Chunker), to `onChunk` with its offset; the file is never
// held whole. `onChunk` returns false to stop. Throws FileError naming `file`.
void cutFile(int fd, const std::filesystem::path& file,
             const std::function<bool(std::string_view chunk, std::uint64_t offset)>& onChunk);

}  // namespace corvane
