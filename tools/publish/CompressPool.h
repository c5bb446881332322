#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "publish/Compress.h"

namespace corvane {

struct CompressJob {
    std::string entryPath;
    std::filesystem::path source;
    std::filesystem::path archive;
    std::uint64_t size = 0;  // for ordering and progress
};

// Compresses files on a pool of threads, one file per job, the largest first so that a big
// file does not start last. The first failure stops the jobs not yet started.
class CompressPool {
  public:
    // `threads` 0 means one per core.
    CompressPool(std::vector<CompressJob> jobs, unsigned threads);
    ~CompressPool();
    CompressPool(const CompressPool&) = delete;
    CompressPool& operator=(const CompressPool&) = delete;

    // Waits up to `period`; true once every thread has ended.
    bool waitFor(std::chrono::milliseconds period);
    // Waits for the end, then gives what each job made by entry path, or rethrows the first
    // failure.
    std::map<std::string, PublishedEntry> results();

    std::uint64_t bytesDone() const { return bytesDone_.load(); }
    std::size_t filesDone() const { return filesDone_.load(); }

  private:
    void work();

    std::vector<CompressJob> jobs_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> failed_{false};
    std::atomic<std::uint64_t> bytesDone_{0};
    std::atomic<std::size_t> filesDone_{0};
    std::mutex mutex_;
    std::condition_variable ended_;
    std::size_t running_ = 0;
    std::map<std::string, PublishedEntry> made_;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace corvane
