/*
 * Fetches one stored chunk over HTTP into a string, bounding its size as the pieces arrive, and
 * reports a refused status as a missing chunk.
 */
#include "patch/ChunkCodec.h"
#include "patch/ChunkRouteError.h"
#include "patch/ChunkSource.h"
#include "platform/Http.h"

namespace corvane {

HttpChunkSource::HttpChunkSource(Http& http, std::string storeAddress)
    : http_(http), storeAddress_(std::move(storeAddress)) {}

std::string HttpChunkSource::fetch(const ChunkRef& chunk) {
    const std::string address = storeAddress_ + chunkStorePath(chunk.sha256);
    const std::size_t most = maxStoredChunkBytes();
    std::string stored;
    try {
        http_.get(address, [&](const char* data, std::size_t size) {
            // Tested before the append, so `stored` never exceeds `most` however long the body
            // runs; exactly `most` bytes still pass.
            if (stored.size() + size > most) {
                throw ChunkCorrupt("chunk " + chunk.sha256 + ": larger than any stored chunk");
            }
            stored.append(data, size);
        });
    } catch (const HttpStatusError& status) {
        throw ChunkMissing("chunk " + chunk.sha256 + ": " + status.what());
    }
    return stored;
}

}  // namespace corvane
