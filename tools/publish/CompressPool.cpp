/*
 * Compresses a list of files on several threads and collects the results by entry path. Each
 * worker takes the next job index, runs compressFile and stores its result under the mutex, until
 * the jobs run out or one fails. The owner can poll with waitFor and then call results, which
 * waits for the workers and passes on the first failure.
 */
#include "publish/CompressPool.h"

#include <algorithm>

namespace corvane {

CompressPool::CompressPool(std::vector<CompressJob> jobs, unsigned threads, const ChunkStore& store)
    : jobs_(std::move(jobs)), store_(store) {
    // Largest first, so that a big file is not started last and left running alone on one thread.
    std::stable_sort(jobs_.begin(), jobs_.end(),
                     [](const CompressJob& a, const CompressJob& b) { return a.size > b.size; });
    if (threads == 0) {
        // hardware_concurrency may return 0 when the number is unknown, hence the minimum of one.
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    const std::size_t count = std::min<std::size_t>(threads, jobs_.size());
    // Set before any thread starts, since each one subtracts itself at its end. Without jobs it is
    // 0 and waiting returns at once.
    running_ = count;
    for (std::size_t i = 0; i < count; ++i) {
        threads_.emplace_back([this] { work(); });
    }
}

CompressPool::~CompressPool() {
    // Makes the workers stop after their current file; otherwise the joins would wait for all
    // remaining jobs.
    failed_ = true;
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void CompressPool::work() {
    for (std::size_t index = next_++; index < jobs_.size() && !failed_; index = next_++) {
        const CompressJob& job = jobs_[index];
        try {
            CompressMade made;
            std::optional<SourceChunks> chunks;
            if (job.cut) {
                chunks.emplace(store_, true);
            }
            // The callback adds to the pool's total piece by piece, so progress moves within a
            // large file too.
            made.entry = compressFile(
                job.source, job.archive, [this](std::size_t count) { bytesDone_ += count; },
                chunks ? &*chunks : nullptr);
            if (chunks) {
                made.chunks = chunks->finish(job.entryPath, made.entry.sourceMd5);
                made.chunkStats = chunks->stats();
            }
            ++filesDone_;
            std::lock_guard lock(mutex_);
            made_[job.entryPath] = std::move(made);
        } catch (...) {
            std::lock_guard lock(mutex_);
            // Later failures are dropped, so the caller sees the first one recorded.
            if (!failure_) {
                failure_ = std::current_exception();
            }
            failed_ = true;
        }
    }
    std::lock_guard lock(mutex_);
    --running_;
    ended_.notify_all();
}

// Returns true once all workers have ended, after a failure as well; only results tells the two
// apart.
bool CompressPool::waitFor(std::chrono::milliseconds period) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, period, [this] { return running_ == 0; });
}

std::map<std::string, CompressMade> CompressPool::results() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return running_ == 0; });
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    return made_;
}

}  // namespace corvane
