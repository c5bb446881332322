// A client tree for the patch benchmarks: thousands of small files and a few large ones, about
// the given size in all, from a fixed seed, and its patch list.
#pragma once

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FileDigest.h"

namespace corvane::bench {

struct TreeFile {
    std::string relative;  // with slashes
    std::uint64_t size;
};

// CORVANE_BENCH_TREE_MIB overrides the default of 1 GiB, for a quick run.
inline std::uint64_t treeBytes() {
    const char* mib = std::getenv("CORVANE_BENCH_TREE_MIB");
    return (mib != nullptr ? std::strtoull(mib, nullptr, 10) : 1024) << 20;
}

class SplitMix {
  public:
    explicit SplitMix(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

  private:
    std::uint64_t state_;
};

// Game data is neither text nor noise: bytes from a 16-letter alphabet compress to about half.
inline void writeContent(const std::filesystem::path& file, std::uint64_t size, SplitMix& random) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    while (size > 0) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, block.size()));
        for (std::size_t i = 0; i < count; i += 16) {
            std::uint64_t bits = random.next();
            for (std::size_t j = i; j < std::min(count, i + 16); ++j, bits >>= 4) {
                block[j] = static_cast<char>('a' + (bits & 15));
            }
        }
        out.write(block.data(), static_cast<std::streamsize>(count));
        size -= count;
    }
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

inline std::vector<TreeFile> generateTree(const std::filesystem::path& root) {
    SplitMix random(20240611);
    const std::uint64_t total = treeBytes();
    std::vector<TreeFile> files;
    std::uint64_t written = 0;
    // Small files take about a tenth of the tree, four large ones the rest.
    for (int n = 0; written < total / 10; ++n) {
        const std::uint64_t size = 1024 + random.next() % (63 * 1024);
        files.push_back(
            {"data/d" + std::to_string(n / 100) + "/f" + std::to_string(n) + ".dat", size});
        written += size;
    }
    for (int n = 0; n < 4; ++n) {
        files.push_back({"packs/pack" + std::to_string(n) + ".pak", (total - written) / 4});
    }
    for (const TreeFile& file : files) {
        writeContent(root / file.relative, file.size, random);
    }
    return files;
}

// "[CRITICAL]", "[NORMAL]" and an entry "\path;MD5TEXT" per file, CR LF line ends.
inline std::string patchListOf(const std::filesystem::path& root,
                               const std::vector<TreeFile>& files) {
    std::string list = "[CRITICAL]\r\n[NORMAL]\r\n";
    for (const TreeFile& file : files) {
        std::string entry = "\\" + file.relative;
        for (char& c : entry) {
            c = c == '/' ? '\\' : c;
        }
        list += entry + ";" + md5Text(md5OfFile(root / file.relative)) + "\r\n";
    }
    return list;
}

// `count` small files of 1 KiB to `mostKiB` KiB of random bytes under `root`/small, 500 a
// folder.
inline std::vector<TreeFile> generateSmallFiles(const std::filesystem::path& root, int count,
                                                std::uint64_t mostKiB) {
    SplitMix random(static_cast<std::uint64_t>(count));
    std::vector<TreeFile> files;
    for (int n = 0; n < count; ++n) {
        const std::uint64_t size = 1024 + random.next() % ((mostKiB - 1) * 1024 + 1);
        files.push_back(
            {"small/s" + std::to_string(n / 500) + "/f" + std::to_string(n) + ".dat", size});
        writeContent(root / files.back().relative, size, random);
    }
    return files;
}

// A fresh folder under the temporary folder, removed with its content at the end.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

    // Leaves `folder` empty for the next round by setting what it holds aside, removed with
    // the scratch folder at the end. Removing the tens of thousands of files of a round just
    // before the next one would have the file system look past their freed numbers (for
    // minutes, on ext4 without a journal) on every file that round creates: a cost of the
    // bench's own cleanup, not of the side it measures.
    void emptyFolder(const std::filesystem::path& folder) {
        if (std::filesystem::exists(folder)) {
            const std::filesystem::path aside = path_ / "set-aside";
            std::filesystem::create_directories(aside);
            std::filesystem::rename(folder, aside / std::to_string(setAside_++));
        }
        std::filesystem::create_directories(folder);
    }

  private:
    std::filesystem::path path_;
    int setAside_ = 0;
};

inline double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace corvane::bench
