// The reference for the small-files benchmark's decode: two threads, one fetching every body
// with one libcurl handle kept alive, the other decoding the bodies with libbz2 into their
// files as they come, the way a plain fetch-then-decode program would use two cores.
#pragma once

#include <bzlib.h>
#include <curl/curl.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "patch_tree.h"

namespace corvane::bench {

// One mutex guards the queue and the end flag that the two threads share. The calling thread
// fetches and a thread started per call decodes. The flag is never reset, so an object serves one
// fetchAll call.
class TwoThreadReference {
  public:
    // Fetches `<base><path>.zip` of every file and decodes it into `into`/`<path>`.
    void fetchAll(const std::string& base, const std::vector<TreeFile>& files,
                  const std::filesystem::path& into) {
        std::thread decoder([&] { decodeAll(files, into); });
        try {
            fetchBodies(base, files);
        } catch (...) {
            // Without this wake-up the decoder would wait for bodies that never come and the join
            // would hang. Without the join, destroying a running std::thread would end the
            // program.
            finish();
            decoder.join();
            throw;
        }
        finish();
        decoder.join();
        // The join has ended the decoder, so its message can be read without the lock.
        if (!failure_.empty()) {
            throw std::runtime_error(failure_);
        }
    }

  private:
    void fetchBodies(const std::string& base, const std::vector<TreeFile>& files) {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 &curl_easy_cleanup);
        if (!curl) {
            throw std::runtime_error("curl_easy_init failed");
        }
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &TwoThreadReference::received);
        // Makes a status of 400 or above fail the transfer; otherwise the error page would be
        // queued as if it were an archive.
        curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
        for (const TreeFile& file : files) {
            std::string body;
            curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
            const std::string url = base + file.relative + ".zip";
            curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
            if (curl_easy_perform(curl.get()) != CURLE_OK) {
                throw std::runtime_error("cannot fetch " + url);
            }
            std::lock_guard lock(mutex_);
            // Bodies carry no name: the decoder pairs the first body with the first file, the
            // second with the second, so the push order must stay that of the list.
            bodies_.push_back(std::move(body));
            ready_.notify_one();
        }
    }

    // Returning the full size tells libcurl that the chunk was taken; any other count aborts the
    // transfer.
    static std::size_t received(char* data, std::size_t, std::size_t size, void* body) {
        static_cast<std::string*>(body)->append(data, size);
        return size;
    }

    void finish() {
        std::lock_guard lock(mutex_);
        fetched_ = true;
        ready_.notify_one();
    }

    void decodeAll(const std::vector<TreeFile>& files, const std::filesystem::path& into) {
        std::vector<char> decoded(1 << 16);
        for (const TreeFile& file : files) {
            std::string body;
            {
                std::unique_lock lock(mutex_);
                // The flag alone does not stop the decoder: bodies still queued after the last
                // fetch are decoded first. An empty queue past this wait means fetching ended
                // early.
                ready_.wait(lock, [&] { return !bodies_.empty() || fetched_; });
                if (bodies_.empty()) {
                    return;
                }
                body = std::move(bodies_.front());
                bodies_.pop_front();
            }
            // The lock is released by now, so the fetcher can queue more bodies during the slow
            // decode.
            const std::filesystem::path target = into / file.relative;
            std::filesystem::create_directories(target.parent_path());
            if (!decode(body, target, decoded)) {
                failure_ = "cannot decode into " + target.string();
                return;
            }
        }
    }

    static bool decode(std::string& body, const std::filesystem::path& target,
                       std::vector<char>& decoded) {
        std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::fopen(target.c_str(), "wb"),
                                                               &std::fclose);
        bz_stream stream{};
        // The file is tested first, so a failed open leaves no decompressor to release.
        if (!out || BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
            return false;
        }
        stream.next_in = body.data();
        stream.avail_in = static_cast<unsigned>(body.size());
        int result = BZ_OK;
        // Each pass empties one 64 KiB buffer: 150,000 decoded bytes leave as 65,536, 65,536 and
        // 18,928, the last along with BZ_STREAM_END.
        while (result == BZ_OK) {
            stream.next_out = decoded.data();
            stream.avail_out = static_cast<unsigned>(decoded.size());
            result = BZ2_bzDecompress(&stream);
            const std::size_t count = decoded.size() - stream.avail_out;
            if (std::fwrite(decoded.data(), 1, count, out.get()) != count) {
                // Replaces even BZ_STREAM_END, so a short write of the last piece still counts as
                // a failure.
                result = BZ_IO_ERROR;
            }
        }
        BZ2_bzDecompressEnd(&stream);
        return result == BZ_STREAM_END;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> bodies_;
    bool fetched_ = false;
    std::string failure_;
};

}  // namespace corvane::bench
