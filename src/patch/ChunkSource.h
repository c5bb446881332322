#pragma once

#include <string>

#include "patch/ChunkManifest.h"

namespace corvane {

class Http;

// Where the chunks that no local file holds come from.
class ChunkSource {
  public:
    virtual ~ChunkSource() = default;
    // The stored form of the chunk (see ChunkCodec), unchecked. Throws ChunkMissing when the
    // store does not have it; other failures of the fetch as they come.
    virtual std::string fetch(const ChunkRef& chunk) = 0;
};

// The chunk store of the distribution host over HTTP, one request at a time.
class HttpChunkSource : public ChunkSource {
  public:
    // `storeAddress`: the store's folder on the host, ending with "/" (the distribution base
    // address followed by "chunks/").
    HttpChunkSource(Http& http, std::string storeAddress);

    // An error status is ChunkMissing, a body larger than any stored chunk ChunkCorrupt;
    // a broken transfer (and the cancel's disconnect) throws as Http does.
    std::string fetch(const ChunkRef& chunk) override;

  private:
    Http& http_;
    std::string storeAddress_;
};

}  // namespace corvane
