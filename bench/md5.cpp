// Times md5OfFile against OpenSSL's MD5 over the same 1 GiB file of pseudo-random bytes, warm
// cache, in paired rounds, and prints the ratio of the two medians. The ratio uses the
// process's CPU time (user and system, so the cost of the reads counts): the machine is shared,
// and wall time there mostly measures the neighbours.
#include <fcntl.h>
#include <openssl/evp.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_host.h"
#include "platform/FileDigest.h"

namespace {

using corvane::Md5Digest;

constexpr std::size_t largeBlock = std::size_t{1} << 20;

// CORVANE_BENCH_TREE_MIB overrides the default of 1 GiB, as for the tree benchmarks.
std::uint64_t fileSize() {
    return corvane::bench::treeBytes();
}

class Descriptor {
  public:
    explicit Descriptor(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) {
            throw std::runtime_error("cannot open " + file.string());
        }
    }
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    // Reads into the buffer; returns the bytes read, 0 at the end.
    std::size_t read(std::vector<unsigned char>& buffer) const {
        const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
        if (got < 0) {
            throw std::runtime_error("read failed");
        }
        return static_cast<std::size_t>(got);
    }

  private:
    int fd_;
};

// splitmix64 with a fixed seed, so every run digests the same bytes; in a folder of this run's
// own, removed at the end.
void writeDataFile(const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> chunk(largeBlock / sizeof(std::uint64_t));
    std::uint64_t seed = 0x5eed1234abcdULL;
    for (std::uint64_t written = 0; written < fileSize(); written += largeBlock) {
        for (std::uint64_t& word : chunk) {
            std::uint64_t z = (seed += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            word = z ^ (z >> 31);
        }
        out.write(reinterpret_cast<const char*>(chunk.data()), largeBlock);
    }
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

void readOnce(const std::filesystem::path& file) {
    Descriptor in(file);
    std::vector<unsigned char> buffer(largeBlock);
    while (in.read(buffer) > 0) {
    }
}

Md5Digest opensslMd5(const std::filesystem::path& file) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("EVP_md5 is not available");
    }
    Descriptor in(file);
    std::vector<unsigned char> buffer(largeBlock);
    while (const std::size_t got = in.read(buffer)) {
        EVP_DigestUpdate(context.get(), buffer.data(), got);
    }
    Md5Digest digest;
    EVP_DigestFinal_ex(context.get(), digest.data(), nullptr);
    return digest;
}

double processCpuSeconds() {
    timespec now;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// CPU seconds of one digest of the file; the digest goes to `digest`.
double cpuSecondsOf(const std::function<Md5Digest()>& digestOnce, Md5Digest& digest) {
    const double cpuStart = processCpuSeconds();
    digest = digestOnce();
    return processCpuSeconds() - cpuStart;
}

}  // namespace

int main() {
    try {
        corvane::bench::ScratchDir scratch;
        const std::filesystem::path file = scratch.path() / "random.bin";
        std::printf("creating %llu MiB of data...\n",
                    static_cast<unsigned long long>(fileSize() >> 20));
        writeDataFile(file);
        readOnce(file);

        Md5Digest ours;
        Md5Digest theirs;
        std::vector<double> ourTimes;
        std::vector<double> opensslTimes;
        const int rounds = corvane::bench::roundCount();
        for (int round = 0; round < rounds; ++round) {
            // The sides take turns at going first.
            auto runOurs = [&] {
                ourTimes.push_back(cpuSecondsOf([&] { return corvane::md5OfFile(file); }, ours));
            };
            auto runOpenssl = [&] {
                opensslTimes.push_back(cpuSecondsOf([&] { return opensslMd5(file); }, theirs));
            };
            if (round % 2 == 0) {
                runOurs();
                runOpenssl();
            } else {
                runOpenssl();
                runOurs();
            }
            std::printf("round %d: md5OfFile %.3f s CPU, openssl %.3f s CPU\n", round + 1,
                        ourTimes.back(), opensslTimes.back());
        }
        std::printf("digest %s\n", corvane::md5Text(ours).c_str());
        if (ours != theirs) {
            std::fprintf(stderr, "md5: digests differ (openssl %s)\n",
                         corvane::md5Text(theirs).c_str());
            return 1;
        }
        corvane::bench::printRatio("md5", corvane::bench::median(ourTimes),
                                   corvane::bench::median(opensslTimes), "openssl (CPU time)");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "md5: %s\n", error.what());
        return 1;
    }
}
