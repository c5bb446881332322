/*
 * Turns chunk bytes into stored zstd frames and back, and refuses a stored chunk that is not
 * exactly what its ChunkRef says. checkedChunk is the way in for fetched bodies: it decompresses
 * through decompressChunk, then compares the SHA-256. Failures of stored data leave as
 * ChunkCorrupt, while a failing compression is a runtime_error. The zstd contexts belong to the
 * calling thread, so these functions need no lock.
 */
#include "patch/ChunkCodec.h"

#include <zstd.h>

#include <memory>

#include "patch/ChunkRouteError.h"
#include "patch/Chunker.h"
#include "platform/Ed25519.h"

namespace corvane {

namespace {

struct CompressContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct DecompressContextFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// One context a thread, kept for its next chunk: making one costs more than a small chunk.
ZSTD_CCtx* compressContext() {
    thread_local std::unique_ptr<ZSTD_CCtx, CompressContextFree> context(ZSTD_createCCtx());
    return context.get();
}

ZSTD_DCtx* decompressContext() {
    thread_local std::unique_ptr<ZSTD_DCtx, DecompressContextFree> context(ZSTD_createDCtx());
    return context.get();
}

}  // namespace

std::string compressChunk(std::string_view bytes, int level) {
    // The bound is the worst case for this input length, so the compression cannot run out of
    // room; the string is cut to the real size afterwards.
    std::string stored(ZSTD_compressBound(bytes.size()), '\0');
    const std::size_t size = ZSTD_compressCCtx(compressContext(), stored.data(), stored.size(),
                                               bytes.data(), bytes.size(), level);
    if (ZSTD_isError(size)) {
        throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(size));
    }
    stored.resize(size);
    return stored;
}

std::size_t maxStoredChunkBytes() {
    return ZSTD_compressBound(kChunkMaxBytes);
}

std::string decompressChunk(std::string_view stored, std::size_t size) {
    const unsigned long long recorded = ZSTD_getFrameContentSize(stored.data(), stored.size());
    if (recorded == ZSTD_CONTENTSIZE_ERROR || recorded == ZSTD_CONTENTSIZE_UNKNOWN) {
        throw ChunkCorrupt("not a zstd frame that records its size");
    }
    // Checked before the buffer is made, so a frame that claims a huge size costs no memory.
    if (recorded != size) {
        throw ChunkCorrupt("holds " + std::to_string(recorded) + " bytes, not " +
                           std::to_string(size));
    }
    // Bytes after the frame make the two sizes differ. So does a broken frame, for which zstd
    // returns an error code, a value near the top of size_t.
    if (ZSTD_findFrameCompressedSize(stored.data(), stored.size()) != stored.size()) {
        throw ChunkCorrupt("not exactly one zstd frame");
    }
    std::string bytes(size, '\0');
    const std::size_t made = ZSTD_decompressDCtx(decompressContext(), bytes.data(), bytes.size(),
                                                 stored.data(), stored.size());
    if (ZSTD_isError(made) || made != size) {
        throw ChunkCorrupt(std::string("damaged zstd data: ") +
                           (ZSTD_isError(made) ? ZSTD_getErrorName(made) : "short"));
    }
    return bytes;
}

FetchedChunk checkedChunk(std::string_view stored, const ChunkRef& chunk) {
    FetchedChunk fetched{.bytes = {}, .storedBytes = stored.size()};
    try {
        fetched.bytes = decompressChunk(stored, chunk.size);
    } catch (const ChunkCorrupt& corrupt) {
        throw ChunkCorrupt("chunk " + chunk.sha256 + ": " + corrupt.what());
    }
    // A frame can decode without error to the right length and still be another chunk; only the
    // digest tells. Both digests are lower-case hex, so comparing text is enough.
    if (sha256Hex(fetched.bytes) != chunk.sha256) {
        throw ChunkCorrupt("chunk " + chunk.sha256 + ": its bytes have another SHA-256");
    }
    return fetched;
}

}  // namespace corvane
