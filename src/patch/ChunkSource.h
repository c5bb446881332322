#pragma once

#include <vector>

#include "patch/ChunkCodec.h"
#include "patch/ChunkManifest.h"

namespace corvane {

// Where the chunks that no local file holds come from, for one file's assembly.
class ChunkSource {
  public:
    virtual ~ChunkSource() = default;
    // The chunks the file will be asked for, in that order: a source may fetch them ahead.
    virtual void expect(const std::vector<ChunkRef>& /*chunks*/) {}
    // The chunk's bytes, checked against its size and SHA-256. Throws ChunkMissing when the
    // store does not have it, ChunkCorrupt when what it has is not that chunk; a broken
    // transfer (and the cancel's disconnect) as the transfer layer does.
    virtual FetchedChunk fetch(const ChunkRef& chunk) = 0;
};

}  // namespace corvane
