#include "patch/FileChunks.h"

#include <cstring>
#include <memory>

#include "patch/Chunker.h"
#include "platform/FileKit.h"

namespace corvane {

namespace {

// The file is read in pieces of this size; a piece keeps its last unfinished chunk for the next.
constexpr std::size_t kWindowBytes = 4 * 1024 * 1024;

}  // namespace

void cutFile(int fd, const std::filesystem::path& file,
             const std::function<bool(std::string_view chunk, std::uint64_t offset)>& onChunk,
             const std::function<void(std::string_view piece)>& onRead) {
    // Left unfilled: a small file touches only the pages it is read into.
    const auto window = std::make_unique_for_overwrite<char[]>(kWindowBytes);
    std::size_t held = 0;
    std::uint64_t windowOffset = 0;
    bool atEnd = false;
    while (true) {
        while (!atEnd && held < kWindowBytes) {
            const std::size_t count = readSome(fd, window.get() + held, kWindowBytes - held, file);
            if (onRead && count > 0) {
                onRead(std::string_view(window.get() + held, count));
            }
            atEnd = count == 0;
            held += count;
        }
        // A cut looks at most kChunkMaxBytes ahead: short of the end it needs that many.
        std::size_t at = 0;
        while (at < held && (atEnd || held - at >= kChunkMaxBytes)) {
            const std::size_t length = nextChunkLength(
                reinterpret_cast<const std::uint8_t*>(window.get() + at), held - at);
            if (!onChunk(std::string_view(window.get() + at, length), windowOffset + at)) {
                return;
            }
            at += length;
        }
        if (atEnd) {
            return;
        }
        std::memmove(window.get(), window.get() + at, held - at);
        windowOffset += at;
        held -= at;
    }
}

}  // namespace corvane
