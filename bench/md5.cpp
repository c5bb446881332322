// Times md5OfFile against OpenSSL's MD5 over the same 1 GiB file of pseudo-random bytes, warm
// cache, best of three each, and prints the ratio of the two times. The ratio uses the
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

#include "platform/FileDigest.h"

namespace {

using corvane::Md5Digest;

constexpr std::uint64_t fileSize = std::uint64_t{1} << 30;
constexpr std::size_t largeBlock = std::size_t{1} << 20;
constexpr int rounds = 3;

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

// splitmix64 with a fixed seed, so every run digests the same bytes.
std::filesystem::path ensureDataFile() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "corvane-bench";
    const std::filesystem::path file = folder / "md5-random-1GiB.bin";
    std::error_code error;
    if (std::filesystem::file_size(file, error) == fileSize) {
        std::printf("reusing %s\n", file.c_str());
        return file;
    }
    std::printf("creating %s\n", file.c_str());
    std::filesystem::create_directories(folder);
    const std::filesystem::path partial = folder / "md5-random-1GiB.bin.part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        std::vector<std::uint64_t> chunk(largeBlock / sizeof(std::uint64_t));
        std::uint64_t seed = 0x5eed1234abcdULL;
        for (std::uint64_t written = 0; written < fileSize; written += largeBlock) {
            for (std::uint64_t& word : chunk) {
                std::uint64_t z = (seed += 0x9e3779b97f4a7c15ULL);
                z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
                z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
                word = z ^ (z >> 31);
            }
            out.write(reinterpret_cast<const char*>(chunk.data()), largeBlock);
        }
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + partial.string());
        }
    }
    std::filesystem::rename(partial, file);
    return file;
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

double bestSeconds(const char* name, const std::function<Md5Digest()>& digestOnce,
                   Md5Digest& digest) {
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        digest = digestOnce();
        const double cpu = processCpuSeconds() - cpuStart;
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
        std::printf("%s round %d: cpu %.3f s (%.0f MB/s), wall %.3f s\n", name, round + 1, cpu,
                    fileSize / cpu / 1e6, wall.count());
        if (round == 0 || cpu < best) {
            best = cpu;
        }
    }
    return best;
}

}  // namespace

int main() {
    try {
        const std::filesystem::path file = ensureDataFile();
        readOnce(file);

        Md5Digest ours;
        Md5Digest theirs;
        const double ourSeconds = bestSeconds(
            "md5OfFile", [&] { return corvane::md5OfFile(file); }, ours);
        const double opensslSeconds = bestSeconds(
            "openssl", [&] { return opensslMd5(file); }, theirs);
        std::printf("digest %s\n", corvane::md5Text(ours).c_str());
        if (ours != theirs) {
            std::fprintf(stderr, "md5: digests differ (openssl %s)\n",
                         corvane::md5Text(theirs).c_str());
            return 1;
        }
        std::printf("md5: %.2fx vs openssl\n", opensslSeconds / ourSeconds);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "md5: %s\n", error.what());
        return 1;
    }
}
