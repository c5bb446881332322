// The reference downloader for the update benchmarks: one thread, one libcurl handle kept alive
// across every file, each body either written as it is or decoded with libbz2 as it arrives.
#pragma once

#include <bzlib.h>
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "patch_tree.h"

namespace corvane::bench {

// Downloads files one after another over a single libcurl handle, so a connection can be reused
// from one file to the next. For each file fetchAll opens the target, sets the URL and runs the
// transfer, during which libcurl hands the body in chunks to received and on to write. Both ends
// share the open file, the decoder state and the mode, so an object runs one fetchAll at a time.
class KeepAliveReference {
  public:
    KeepAliveReference() : curl_(curl_easy_init(), &curl_easy_cleanup) {
        if (!curl_) {
            throw std::runtime_error("curl_easy_init failed");
        }
        curl_easy_setopt(curl_.get(), CURLOPT_WRITEFUNCTION, &KeepAliveReference::received);
        // The handle keeps this address for the callback, so the object must stay where it was
        // constructed while it fetches.
        curl_easy_setopt(curl_.get(), CURLOPT_WRITEDATA, this);
        // A status of 400 or above fails the transfer, so an error page isn't taken for the file's
        // content.
        curl_easy_setopt(curl_.get(), CURLOPT_FAILONERROR, 1L);
    }

    // Fetches `<base><path>.zip` of every file into `into`: decoded to `<path>`, or as the
    // archive `<path>.zip` when `decode` is false.
    void fetchAll(const std::string& base, const std::vector<TreeFile>& files,
                  const std::filesystem::path& into, bool decode) {
        decode_ = decode;
        for (const TreeFile& file : files) {
            std::filesystem::path target = into / file.relative;
            std::filesystem::create_directories(target.parent_path());
            if (!decode) {
                target += ".zip";
            }
            out_.reset(std::fopen(target.c_str(), "wb"));
            if (!out_) {
                throw std::runtime_error("cannot create " + target.string());
            }
            if (decode) {
                startDecoder();
            }
            const std::string url = base + file.relative + ".zip";
            curl_easy_setopt(curl_.get(), CURLOPT_URL, url.c_str());
            if (curl_easy_perform(curl_.get()) != CURLE_OK || failed_) {
                throw std::runtime_error("cannot fetch " + url);
            }
            if (decode) {
                BZ2_bzDecompressEnd(&stream_);
            }
            // release() keeps the deleter from closing the file again; the result matters because
            // buffered bytes may be written only here.
            if (std::fclose(out_.release()) != 0) {
                throw std::runtime_error("cannot write " + target.string());
            }
        }
    }

  private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void startDecoder() {
        stream_ = bz_stream{};
        if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) {
            throw std::runtime_error("BZ2_bzDecompressInit failed");
        }
    }

    static std::size_t received(char* data, std::size_t, std::size_t size, void* self) {
        auto& reference = *static_cast<KeepAliveReference*>(self);
        // A count other than size makes libcurl abort the transfer, which is how a failed write
        // reaches fetchAll.
        return reference.write(data, size) ? size : 0;
    }

    bool write(char* data, std::size_t size) {
        if (!decode_) {
            return std::fwrite(data, 1, size, out_.get()) == size;
        }
        stream_.next_in = data;
        stream_.avail_in = static_cast<unsigned>(size);
        // A chunk may decode to more than the 65,536-byte buffer: 150,000 bytes can take passes of
        // 65,536, 65,536 and 18,928. Output still held when the input runs out comes with the next
        // chunk, since the stream's trailer follows its last block.
        while (stream_.avail_in > 0) {
            stream_.next_out = decoded_.data();
            stream_.avail_out = static_cast<unsigned>(decoded_.size());
            const int result = BZ2_bzDecompress(&stream_);
            const std::size_t count = decoded_.size() - stream_.avail_out;
            if ((result != BZ_OK && result != BZ_STREAM_END) ||
                std::fwrite(decoded_.data(), 1, count, out_.get()) != count) {
                failed_ = true;
                return false;
            }
            if (result == BZ_STREAM_END) {
                break;
            }
        }
        return true;
    }

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl_;
    std::unique_ptr<std::FILE, FileCloser> out_;
    bz_stream stream_{};
    std::vector<char> decoded_ = std::vector<char>(1 << 16);
    bool decode_ = true;
    bool failed_ = false;
};

}  // namespace corvane::bench
