#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <utility>
#include <vector>

#include "patch/ChunkFetcher.h"
#include "patch/ChunkSource.h"

namespace corvane {

// One file's chunks from the host's store: those the file expects are asked of the run's
// fetcher ahead of their turn, as far as a bounded amount of bytes waits in memory.
class StoreChunkSource : public ChunkSource {
  public:
    explicit StoreChunkSource(ChunkFetcher& fetcher) : fetcher_(fetcher) {}

    void expect(const std::vector<ChunkRef>& chunks) override;
    FetchedChunk fetch(const ChunkRef& chunk) override;

  private:
    void askAhead();

    ChunkFetcher& fetcher_;
    std::deque<ChunkRef> expected_;  // not asked for yet
    std::deque<std::pair<ChunkRef, std::shared_future<FetchedChunk>>> asked_;
    std::uint64_t askedBytes_ = 0;
};

}  // namespace corvane
