#include "patch/StoreChunkSource.h"

namespace corvane {

namespace {

// The chunk bytes of one file asked for ahead of its assembly: enough to keep the connections
// busy, few enough to bound the memory of the run's assemblies.
constexpr std::uint64_t kAheadBytes = 8 * 1024 * 1024;

}  // namespace

void StoreChunkSource::expect(const std::vector<ChunkRef>& chunks) {
    expected_.insert(expected_.end(), chunks.begin(), chunks.end());
    askAhead();
}

FetchedChunk StoreChunkSource::fetch(const ChunkRef& chunk) {
    if (asked_.empty() || asked_.front().first.sha256 != chunk.sha256) {
        // Not the one expected next (a seed changed since it was read): asked for alone.
        return fetcher_.request(chunk).get();
    }
    const std::shared_future<FetchedChunk> next = std::move(asked_.front().second);
    askedBytes_ -= asked_.front().first.size;
    asked_.pop_front();
    askAhead();
    return next.get();
}

void StoreChunkSource::askAhead() {
    while (!expected_.empty() &&
           (asked_.empty() || askedBytes_ + expected_.front().size <= kAheadBytes)) {
        const ChunkRef chunk = expected_.front();
        expected_.pop_front();
        askedBytes_ += chunk.size;
        asked_.emplace_back(chunk, fetcher_.request(chunk));
    }
}

}  // namespace corvane
