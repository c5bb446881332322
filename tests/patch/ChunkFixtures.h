// What the chunk route's tests share: a file's manifest entry as the publisher makes it, and the
// host's store in memory.
#pragma once

#include <map>
#include <string>

#include "patch/ChunkCodec.h"
#include "patch/ChunkManifest.h"
#include "patch/ChunkRouteError.h"
#include "patch/ChunkSource.h"
#include "patch/Chunker.h"
#include "platform/Ed25519.h"
#include "testkit/Content.h"

namespace corvane::testing_chunks {

inline ManifestFile manifestOf(const std::string& path, const std::string& bytes) {
    ManifestFile file{path, bytes.size(), testkit::md5TextOf(bytes), sha256Hex(bytes), {}};
    std::size_t at = 0;
    for (const std::size_t length : chunkLengths(bytes)) {
        file.chunks.push_back({sha256Hex(std::string_view(bytes).substr(at, length)),
                               static_cast<std::uint32_t>(length)});
        at += length;
    }
    return file;
}

// The host's store in memory: stored chunks by SHA-256, and what was asked of it.
class MemoryStore : public ChunkSource {
  public:
    void add(const std::string& bytes) {
        std::size_t at = 0;
        for (const std::size_t length : chunkLengths(bytes)) {
            const std::string_view chunk = std::string_view(bytes).substr(at, length);
            stored[sha256Hex(chunk)] = compressChunk(chunk);
            at += length;
        }
    }
    FetchedChunk fetch(const ChunkRef& chunk) override {
        ++fetches;
        const auto found = stored.find(chunk.sha256);
        if (found == stored.end()) {
            throw ChunkMissing("no chunk " + chunk.sha256);
        }
        return checkedChunk(found->second, chunk);
    }
    std::map<std::string, std::string> stored;
    int fetches = 0;
};

}  // namespace corvane::testing_chunks
