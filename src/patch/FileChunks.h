#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace corvane {

// Reads the open file from its current position to its end in large pieces and hands each
// chunk, cut as the publisher cuts (Chunker), to `onChunk` with its offset; the file is never
// held whole. `onChunk` returns false to stop. `onRead`, when given, hears every piece as it is
// read, in file order, before any chunk that ends in it: a caller that needs the bytes for more
// than the chunks reads the file only once. Throws FileError naming `file`.
void cutFile(int fd, const std::filesystem::path& file,
             const std::function<bool(std::string_view chunk, std::uint64_t offset)>& onChunk,
             const std::function<void(std::string_view piece)>& onRead = {});

}  // namespace corvane
