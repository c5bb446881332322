/*
 * Fetches chunks on one worker thread and hands each result over through a shared future. Callers
 * only add to queued_ under mutex_; run() moves due requests into inFlight_, starts them, waits
 * for transfers to finish and settles each. A settled request either fulfils its promise or goes
 * back to the front of the queue, for the same store or the next one. inFlight_ and random_ are
 * used by the worker alone and need no lock. mutex_ is not recursive, so requeue, which takes it,
 * must be called without it.
 */
#include "patch/ChunkFetcher.h"

#include <algorithm>
#include <chrono>

#include "patch/ChunkRouteError.h"
#include "patch/RetryPolicy.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/HttpRequests.h"
#include "platform/Log.h"

namespace corvane {

namespace {

// How often a fetcher with nothing in flight looks whether a chunk's wait to be tried again
// is over.
constexpr auto kRetryWaitStep = std::chrono::milliseconds(5);
// Chunk bytes asked ahead of their assemblies at most: those of the files the window holds.
constexpr std::uint64_t kMostAheadBytes = 32 * 1024 * 1024;

std::exception_ptr disconnectedFailure() {
    return std::make_exception_ptr(HttpTransferError("chunk fetches: disconnected"));
}

// An exception_ptr shows its type only when rethrown, hence the try block.
bool isCorrupt(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ChunkCorrupt&) {
        return true;
    } catch (...) {
        return false;
    }
}

void logFailure(const std::string& context, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        logCaughtError(context);
    }
}

// A store that answers with an error status does not have the chunk.
std::exception_ptr asRouteFailure(const std::exception_ptr& failure, const ChunkRef& chunk) {
    try {
        std::rethrow_exception(failure);
    } catch (const HttpStatusError& status) {
        return std::make_exception_ptr(
            ChunkMissing("chunk " + chunk.sha256 + ": " + status.what()));
    } catch (...) {
        // Transfer failures and corrupt chunks keep their own type for whoever waits on the
        // future.
        return failure;
    }
}

}  // namespace

// One chunk's fetch, from the queue to its promise. HttpRequests gets a reference to it and run()
// casts that back, so the object must stay at one address while in flight: it lives on the heap
// and only its unique_ptr moves.
struct ChunkFetcher::Request : HttpRequestEvents {
    Request(const ChunkRef& chunk, std::atomic<std::uint64_t>& received)
        : chunk(chunk), received(received) {}

    // Bytes left from an earlier reply would otherwise stand before the new body.
    void begin(const HttpReplyHead& /*head*/) override { stored.clear(); }
    void data(const char* data, std::size_t size) override {
        // Tested before the append, so the buffer never grows past the largest stored chunk,
        // whatever the host sends.
        if (stored.size() + size > maxStoredChunkBytes()) {
            throw ChunkCorrupt("chunk " + chunk.sha256 + ": larger than any stored chunk");
        }
        stored.append(data, size);
        // Counted on arrival, so a chunk that is fetched twice counts twice.
        received += size;
    }
    void work(std::int64_t /*countSoFar*/) override {}
    void end() override {}

    ChunkRef chunk;
    std::atomic<std::uint64_t>& received;  // the fetcher's count
    std::promise<FetchedChunk> promise;
    std::string stored;
    std::size_t store = 0;        // where it is fetched from now
    std::size_t storesTried = 1;  // that one included
    int retry = 0;                // tries again on this store so far
    double notBefore = 0;         // on the clock: when it may be tried again
};

// The thread starts inside the initializer list. thread_ is declared last in the class, so every
// member that run() uses exists by then; keep it last.
ChunkFetcher::ChunkFetcher(std::unique_ptr<HttpRequests> requests, std::vector<std::string> stores,
                           const Clock& clock)
    : requests_(std::move(requests)),
      stores_(std::move(stores)),
      clock_(clock),
      random_(std::random_device{}()),
      thread_([this] { run(); }) {}

ChunkFetcher::~ChunkFetcher() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the worker cannot test the flag, miss the notification and then
        // sleep. It may be blocked on wake_ or in requests_->wait(), so both are woken before the
        // join.
        stopping_ = true;
    }
    wake_.notify_all();
    requests_->wakeUp();
    thread_.join();
}

std::shared_future<FetchedChunk> ChunkFetcher::request(const ChunkRef& chunk) {
    std::shared_future<FetchedChunk> result;
    {
        std::lock_guard lock(mutex_);
        if (const auto asked = ahead_.find(chunk.sha256); asked != ahead_.end()) {
            // The fetch is already queued, running or done, so the caller just takes over its
            // future and its bytes no longer count against the bound. Asking for the same chunk
            // once more starts a new fetch.
            result = std::move(asked->second);
            ahead_.erase(asked);
            aheadBytes_ -= chunk.size;
            return result;
        }
        result = enqueue(chunk);
    }
    wake_.notify_all();
    requests_->wakeUp();
    return result;
}

void ChunkFetcher::fetchAhead(const std::vector<ChunkRef>& chunks) {
    {
        std::lock_guard lock(mutex_);
        for (const ChunkRef& chunk : chunks) {
            // The first chunk that does not fit ends the whole list. With 33,554,000 bytes held,
            // 432 are left: a chunk of 432 is still taken, one of 500 stops the loop even if a
            // smaller one follows.
            if (aheadBytes_ + chunk.size > kMostAheadBytes) {
                break;
            }
            if (ahead_.contains(chunk.sha256)) {
                continue;
            }
            ahead_.emplace(chunk.sha256, enqueue(chunk));
            aheadBytes_ += chunk.size;
        }
    }
    wake_.notify_all();
    requests_->wakeUp();
}

std::shared_future<FetchedChunk> ChunkFetcher::enqueue(const ChunkRef& chunk) {
    auto request = std::make_unique<Request>(chunk, receivedBytes_);
    // Taken before the request moves into the queue, where the worker may own it next.
    std::shared_future<FetchedChunk> result = request->promise.get_future().share();
    if (disconnected_ || stopping_) {
        // Nothing would fetch it any more, so the caller gets a future that has already failed
        // instead of one that never ends.
        request->promise.set_exception(disconnectedFailure());
        return result;
    }
    request->store = firstStore_;
    queued_.push_back(std::move(request));
    return result;
}

void ChunkFetcher::disconnect() {
    {
        std::lock_guard lock(mutex_);
        // The flag comes before the transfers are cut: retryOrFail then sees it and passes their
        // failures on instead of trying them again.
        disconnected_ = true;
    }
    requests_->disconnect();
    wake_.notify_all();
}

void ChunkFetcher::run() {
    std::vector<std::unique_ptr<Request>> startable;
    while (takeStartable(startable)) {
        for (std::unique_ptr<Request>& request : startable) {
            start(std::move(request));
        }
        startable.clear();
        for (const HttpRequests::Finished& finished : requests_->wait()) {
            settle(static_cast<Request&>(*finished.events), finished.failure);
        }
    }
    // The transfers hold references to these requests, so they are abandoned before failEverything
    // destroys them.
    for (const std::unique_ptr<Request>& request : inFlight_) {
        requests_->abandon(*request);
    }
    failEverything(disconnectedFailure());
}

bool ChunkFetcher::takeStartable(std::vector<std::unique_ptr<Request>>& startable) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) {
            return false;
        }
        if (disconnected_) {
            // The transfers in flight end as disconnected by themselves.
            for (std::unique_ptr<Request>& request : queued_) {
                request->promise.set_exception(disconnectedFailure());
            }
            queued_.clear();
        }
        const double now = clock_.now();
        // Goes through the queue in order, passing over requests whose wait is not over, so one
        // delayed chunk does not hold up those behind it. With room for 8 and 6 in flight, it
        // takes at most 2.
        for (auto next = queued_.begin();
             next != queued_.end() &&
             inFlight_.size() + startable.size() < requests_->mostInFlight();) {
            if ((*next)->notBefore <= now) {
                startable.push_back(std::move(*next));
                next = queued_.erase(next);
            } else {
                ++next;
            }
        }
        // With transfers in flight it returns even when nothing can start, because run() must go
        // and wait for them.
        if (!startable.empty() || !inFlight_.empty()) {
            return true;
        }
        if (queued_.empty()) {
            // A wake-up without cause does no harm: the loop tests everything again.
            wake_.wait(lock);
        } else {
            // Only chunks waiting to be tried again: their time is on the clock.
            wake_.wait_for(lock, kRetryWaitStep);
        }
    }
}

void ChunkFetcher::start(std::unique_ptr<Request> request) {
    Request& started = *request;
    // Listed before the transfer starts, so that the catch below can take it back out. The
    // reference stays good because only the pointer moved.
    inFlight_.push_back(std::move(request));
    try {
        requests_->start(stores_[started.store] + chunkStorePath(started.chunk.sha256), started);
    } catch (...) {
        retryOrFail(takeInFlight(started), std::current_exception());
    }
}

void ChunkFetcher::settle(Request& request, const std::exception_ptr& failure) {
    std::unique_ptr<Request> over = takeInFlight(request);
    if (failure) {
        retryOrFail(std::move(over), failure);
        return;
    }
    try {
        // checkedChunk throws before set_value runs, so the promise is still open and the request
        // can be tried again.
        over->promise.set_value(checkedChunk(over->stored, over->chunk));
    } catch (const ChunkCorrupt&) {
        retryOrFail(std::move(over), std::current_exception());
    }
}

void ChunkFetcher::retryOrFail(std::unique_ptr<Request> request,
                               const std::exception_ptr& failure) {
    {
        std::lock_guard lock(mutex_);
        if (disconnected_ || stopping_) {
            request->promise.set_exception(failure);
            return;
        }
    }
    const bool anotherStore = request->storesTried < stores_.size();
    std::optional<double> delay;
    // An unreachable host is not tried again while another store is left: the delay stays empty
    // and the request moves on at once.
    if (!(anotherStore && hostUnreachable(failure))) {
        delay = retryDelay(failure, request->retry + 1, jitter_(random_));
    }
    if (delay) {
        ++request->retry;
        request->notBefore = clock_.now() + *delay;
        requeue(std::move(request));
        return;
    }
    if (anotherStore && (anotherHostMayServe(failure) || isCorrupt(failure))) {
        logFailure("chunk " + request->chunk.sha256 + " on " + stores_[request->store], failure);
        // Wraps round the list. With three stores and a start at store 2, it goes to 0, then 1;
        // storesTried is then 3 and no further store is tried.
        const std::size_t next = (request->store + 1) % stores_.size();
        {
            std::lock_guard lock(mutex_);
            // Several chunks may fail on the same store. The first moves firstStore_ from 0 to 1,
            // say; the second finds 1, not 0, and leaves it, so no store is skipped.
            if (firstStore_ == request->store) {
                firstStore_ = next;
            }
        }
        request->store = next;
        ++request->storesTried;
        request->retry = 0;
        request->notBefore = 0;
        requeue(std::move(request));
        return;
    }
    request->promise.set_exception(asRouteFailure(failure, request->chunk));
}

void ChunkFetcher::requeue(std::unique_ptr<Request> request) {
    request->stored.clear();
    std::lock_guard lock(mutex_);
    // At the front, so a chunk asked for earlier stays ahead of newer ones. No notification is
    // needed: this runs on the worker, which looks at the queue next.
    queued_.push_front(std::move(request));
}

// The request must be in inFlight_. Taking it out frees its place for another transfer and gives
// the caller ownership.
std::unique_ptr<ChunkFetcher::Request> ChunkFetcher::takeInFlight(Request& request) {
    const auto found = std::find_if(inFlight_.begin(), inFlight_.end(),
                                    [&](const auto& held) { return held.get() == &request; });
    std::unique_ptr<Request> taken = std::move(*found);
    inFlight_.erase(found);
    return taken;
}

void ChunkFetcher::failEverything(const std::exception_ptr& failure) {
    for (std::unique_ptr<Request>& request : inFlight_) {
        request->promise.set_exception(failure);
    }
    inFlight_.clear();
    // Only the queue is shared. stopping_ is set by now, so enqueue adds nothing after this.
    std::lock_guard lock(mutex_);
    for (std::unique_ptr<Request>& request : queued_) {
        request->promise.set_exception(failure);
    }
    queued_.clear();
}

}  // namespace corvane
