// The chunk store as a player meets it, each side run once:
// - install: a fresh install of the benchmark tree through the store, against a shell loop of
//   curl then bzip2 -d over the same release's archives;
// - memory: the worker's peak resident memory above the idle process during that install;
// - reuse: an install beside a complete client folder of another server that holds 90% of the
//   files: the bytes fetched against the bytes of the files that folder lacks;
// - disk: the peak extra disk of one large file made through the store (default 2 GiB,
//   CORVANE_BENCH_LARGE_MIB overrides).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "bench_host.h"
#include "patch/ChunkCodec.h"
#include "patch/ChunkManifest.h"
#include "patch/FileChunks.h"
#include "platform/Ed25519.h"
#include "platform/FileDigest.h"
#include "platform/FileKit.h"
#include "platform/Sha256.h"
#include "publish/Publish.h"

namespace {

using namespace corvane;
using namespace corvane::bench;

constexpr double kMiB = 1024.0 * 1024.0;

void publishRelease(const fs::path& source, const fs::path& serverFolder) {
    PublishRequest request{source, serverFolder, {}, {}};
    PublishProgress quiet;
    executePlan(planPublish(request), quiet);
}

// The chunk bytes fetched by the last run, from its line in the player's log.
std::uint64_t chunkBytesOfLastRun(const fs::path& log) {
    std::ifstream in(log);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (line.find("patch run:") != std::string::npos) {
            last = line;
        }
    }
    const std::string marker = " made from chunks (";
    const std::size_t at = last.find(marker);
    if (at == std::string::npos) {
        throw std::runtime_error("the run made nothing from chunks: " + last);
    }
    return std::stoull(last.substr(at + marker.size()));
}

// A field of /proc/self/status in KiB: VmRSS now, VmHWM its peak since the last reset.
double residentMiB(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field + ":")) {
            return std::stod(line.substr(field.size() + 1)) / 1024;
        }
    }
    throw std::runtime_error("no " + field + " in /proc/self/status");
}

void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The most disk that the files under `folder` took while it ran, sampled every 2 ms: their
// allocated blocks, those the file system reserved for data not yet written out included.
class FolderSizeWatch {
  public:
    explicit FolderSizeWatch(const fs::path& folder)
        : folder_(folder), thread_([this] {
              while (!stop_) {
                  most_ = std::max(most_.load(), allocatedBytes());
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~FolderSizeWatch() { stop(); }
    std::uint64_t stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return most_;
    }

  private:
    std::uint64_t allocatedBytes() const {
        std::uint64_t bytes = 0;
        std::error_code error;
        for (auto item = fs::recursive_directory_iterator(folder_, error);
             !error && item != fs::recursive_directory_iterator(); item.increment(error)) {
            struct stat status {};
            if (::lstat(item->path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
                bytes += static_cast<std::uint64_t>(status.st_blocks) * 512;
            }
        }
        return bytes;
    }

    fs::path folder_;
    std::atomic<std::uint64_t> most_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One large file's release with its chunks alone, as the publisher lays it out: the store,
// the manifest and the list, no archive.
void publishChunksOnly(const fs::path& file, const std::string& entry, const fs::path& www,
                       const std::string& folder) {
    const fs::path release = www / folder;
    fs::create_directories(release);
    ManifestFile manifestFile{entry, fs::file_size(file), md5Text(md5OfFile(file)), "", {}};
    Sha256 whole;
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    cutFile(fd.get(), file, [&](std::string_view chunk, std::uint64_t) {
        whole.update(chunk);
        const std::string sha = sha256Hex(chunk);
        const fs::path stored = www / "chunks" / chunkStorePath(sha);
        fs::create_directories(stored.parent_path());
        std::ofstream(stored, std::ios::binary) << compressChunk(chunk);
        manifestFile.chunks.push_back({sha, static_cast<std::uint32_t>(chunk.size())});
        return true;
    });
    manifestFile.sha256 = whole.finishHex();
    ChunkManifest manifest;
    manifest.add(manifestFile);
    std::ofstream(release / kChunkManifestName, std::ios::binary) << formatChunkManifest(manifest);
    std::ofstream(release / "patchlist.patchl", std::ios::binary)
        << "[CRITICAL]\r\n[NORMAL]\r\n"
        << entry << ";" << manifestFile.md5 << "\r\n";
}

}  // namespace

int main() {
    try {
        ScratchDir scratch;
        ::setenv("XDG_STATE_HOME", (scratch.path() / "state").c_str(), 1);
        const fs::path playerLog = scratch.path() / "state" / "corvane" / "corvane.log";
        const fs::path source = scratch.path() / "source";
        const fs::path www = scratch.path() / "www";
        std::cout << "generating the tree (" << (treeBytes() >> 20) << " MiB)..." << std::endl;
        const std::vector<TreeFile> files = generateTree(source);
        std::cout << "publishing..." << std::endl;
        publishRelease(source, www / "patchlist_3");
        writeEmptyCustomLists(www);
        const fs::path fileList = scratch.path() / "files.txt";
        writeFileList(fileList, files);
        const int port = freeLoopbackPort();
        Nginx nginx(scratch.path(), www, port);
        const std::string host = "http://127.0.0.1:" + std::to_string(port) + "/";
        const std::string area = host + "patchlist_3/";

        // The install through the store, then the archives' loop.
        const fs::path installed = scratch.path() / "server1";
        const double idle = residentMiB("VmRSS");
        resetPeakResident();
        const double ours = wallSeconds([&] {
            patchRun(area, host + "custom/", installed, scratch.path() / "a.reg", false, 4);
        });
        const double peak = residentMiB("VmHWM");
        const fs::path looped = scratch.path() / "looped";
        fs::create_directories(looped);
        const double theirs =
            wallSeconds([&] { run(curlBzip2Loop(scratch.path(), looped, area, fileList)); });
        std::printf("install: %.1fx vs curl+bzip2 (%.2f s against %.2f s; %zu files, %llu MiB)\n",
                    theirs / ours, ours, theirs, files.size(),
                    static_cast<unsigned long long>(treeBytes() >> 20));
        std::printf("memory: the worker's peak %.1f MiB above the idle process (%.1f MiB)\n",
                    peak - idle, idle);

        // A release in which every tenth small file differs, installed beside the first.
        std::uint64_t lackedBytes = 0;
        std::size_t lacked = 0;
        SplitMix random(7);
        for (std::size_t at = 0; at < files.size(); at += 10) {
            if (files[at].relative.starts_with("data/")) {
                writeContent(source / files[at].relative, files[at].size, random);
                lackedBytes += files[at].size;
                ++lacked;
            }
        }
        publishRelease(source, www / "patchlist_3");
        const fs::path second = scratch.path() / "server2";
        {
            BenchWorker beside(area, host + "custom/", second, scratch.path() / "b.reg");
            beside.window().others = {installed};
            beside.worker().resume();
            beside.worker().waitFor();
            if (beside.window().messageId() != 4) {
                throw std::runtime_error("the install beside ended on " + beside.window().status());
            }
        }
        const double manifestMiB = static_cast<double>(fs::file_size(
                                       fs::canonical(www / "patchlist_3") / kChunkManifestName)) /
                                   kMiB;
        const double fetchedMiB = static_cast<double>(chunkBytesOfLastRun(playerLog)) / kMiB;
        std::printf(
            "reuse: %.2f MiB fetched + %.2f MiB manifest for %.2f MiB of %zu files the other "
            "server's folder lacks (of %zu files)\n",
            fetchedMiB, manifestMiB, static_cast<double>(lackedBytes) / kMiB, lacked, files.size());

        // One large file through the store: what the disk holds beside it at most.
        const char* largeMiB = std::getenv("CORVANE_BENCH_LARGE_MIB");
        const std::uint64_t largeBytes =
            (largeMiB != nullptr ? std::strtoull(largeMiB, nullptr, 10) : 2048) << 20;
        std::cout << "a large file (" << (largeBytes >> 20) << " MiB)..." << std::endl;
        const fs::path large = scratch.path() / "large" / "world.pak";
        writeContent(large, largeBytes, random);
        publishChunksOnly(large, "\\world.pak", www, "patchlist_1");
        const fs::path third = scratch.path() / "server3";
        fs::create_directories(third);
        FolderSizeWatch watch(third);
        patchRun(host + "patchlist_1/", host + "custom/", third, scratch.path() / "c.reg", false,
                 4);
        const std::uint64_t most = watch.stop();
        std::printf("disk: peak %.3fx of a %llu MiB file made through the store\n",
                    static_cast<double>(most) / static_cast<double>(largeBytes),
                    static_cast<unsigned long long>(largeBytes >> 20));
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "install bench: " << failure.what() << "\n";
        return 1;
    }
}
