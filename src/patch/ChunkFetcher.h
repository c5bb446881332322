#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "patch/ChunkCodec.h"
#include "patch/ChunkManifest.h"

namespace corvane {

class Clock;
class HttpRequests;

// The chunks of the host's store that a patch run's assemblies ask for, fetched on a thread of
// its own: many in flight over one set of connections (streams of one HTTP/2 connection where
// the host offers it), each decoded and checked there as it arrives, so that an assembly only
// writes. A chunk whose fetch fails is tried again as a file's transfer is, then on the next
// host's store; the first store is the run's host, and a host that failed a chunk for good is
// where later chunks begin no more.
class ChunkFetcher {
  public:
    // `stores`: the store's address on each host, each ending with "/". `clock` paces the waits
    // before a chunk is tried again.
    ChunkFetcher(std::unique_ptr<HttpRequests> requests, std::vector<std::string> stores,
                 const Clock& clock);
    // Every request still open fails as disconnected.
    ~ChunkFetcher();
    ChunkFetcher(const ChunkFetcher&) = delete;
    ChunkFetcher& operator=(const ChunkFetcher&) = delete;

    // Any thread: the chunk's bytes, checked, once they came; in the order asked for, as far
    // as the connections allow. Its failure is ChunkMissing (no host's store has it),
    // ChunkCorrupt (what came is not that chunk), or the transfer's last failure.
    std::shared_future<FetchedChunk> request(const ChunkRef& chunk);

    // Any thread: asks for the chunks now, for an assembly that comes later, which then takes
    // them from here; passed over while the chunks asked ahead and not yet taken hold as many
    // bytes as is bounded. So a run of small files keeps the connections busy instead of
    // paying a round trip for each file in its turn.
    void fetchAhead(const std::vector<ChunkRef>& chunks);

    // Any thread: every open request, and every later one, fails at once as disconnected.
    void disconnect();

    // Any thread: the chunk bytes that came over the network so far, counted as they come.
    std::uint64_t receivedBytes() const { return receivedBytes_; }

  private:
    struct Request;

    void run();
    // Takes the requests due to start, at most as many as there is room for in flight; waits
    // while there is nothing to do. False once the fetcher stops.
    bool takeStartable(std::vector<std::unique_ptr<Request>>& startable);
    void start(std::unique_ptr<Request> request);
    void settle(Request& request, const std::exception_ptr& failure);
    // Tries the request again, here or on the next store, or fails it.
    void retryOrFail(std::unique_ptr<Request> request, const std::exception_ptr& failure);
    void requeue(std::unique_ptr<Request> request);
    // Queues a new request; the lock is held.
    std::shared_future<FetchedChunk> enqueue(const ChunkRef& chunk);
    std::unique_ptr<Request> takeInFlight(Request& request);
    void failEverything(const std::exception_ptr& failure);

    std::unique_ptr<HttpRequests> requests_;
    const std::vector<std::string> stores_;
    const Clock& clock_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Request>> queued_;  // guarded; in the order asked for
    bool stopping_ = false;                        // guarded
    bool disconnected_ = false;                    // guarded
    std::size_t firstStore_ = 0;                   // guarded
    // Chunks asked ahead, not taken yet, by SHA-256; and their bytes. Guarded.
    std::unordered_map<std::string, std::shared_future<FetchedChunk>> ahead_;
    std::uint64_t aheadBytes_ = 0;

    // The fetcher's thread only.
    std::vector<std::unique_ptr<Request>> inFlight_;
    std::mt19937 random_;
    std::uniform_real_distribution<double> jitter_{0, 1};

    std::atomic<std::uint64_t> receivedBytes_{0};
    std::thread thread_;
};

}  // namespace corvane
