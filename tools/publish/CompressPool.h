#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "patch/ChunkManifest.h"
#include "publish/ChunkStore.h"
#include "publish/Compress.h"
#include "publish/SourceChunks.h"

namespace corvane {

struct CompressJob {
    std::string entryPath;
    std::filesystem::path source;
    std::filesystem::path archive;  // empty: the live archive is kept
    bool cut = false;               // the file's chunks go to the store
    std::uint64_t size = 0;         // for ordering and progress
};

// What one job made: the entry of the source as read (with its new archive, if one was made),
// and its manifest entry and what adding its chunks did, if it was cut.
struct CompressMade {
    PublishedEntry entry;
    std::optional<ManifestFile> chunks;
    ChunkStats chunkStats;
};

// Compresses and cuts files on a pool of threads, one file per job, each read once, the largest
// first so that a big file does not start last. The first failure stops the jobs not yet
// started.
class CompressPool {
  public:
    // `threads` 0 means one per core; cut chunks go to `store`, which must outlive the pool.
    CompressPool(std::vector<CompressJob> jobs, unsigned threads, const ChunkStore& store);
    ~CompressPool();
    CompressPool(const CompressPool&) = delete;
    CompressPool& operator=(const CompressPool&) = delete;

    // Waits up to `period`; true once every thread has ended.
    bool waitFor(std::chrono::milliseconds period);
    // Waits for the end, then gives what each job made by entry path, or rethrows the first
    // failure.
    std::map<std::string, CompressMade> results();

    std::uint64_t bytesDone() const { return bytesDone_.load(); }
    std::size_t filesDone() const { return filesDone_.load(); }

  private:
    void work();

    std::vector<CompressJob> jobs_;
    const ChunkStore& store_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::atomic<std::uint64_t> bytesDone_{0};
    std::atomic<std::size_t> filesDone_{0};
    std::mutex mutex_;
    std::condition_variable ended_;
    std::size_t running_ = 0;
    std::map<std::string, CompressMade> made_;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace corvane
