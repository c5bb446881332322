// An update of 20,000 small files (1 to 8 KiB) from nginx on loopback into an empty folder: the
// patch worker's time per file against libcurl keep-alive alone fetching the same archives, and
// against a two-thread program that fetches with libcurl keep-alive and decodes with libbz2.
// Wall time, paired rounds, medians.
#include <bzlib.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bench_host.h"
#include "keepalive_reference.h"
#include "two_thread_reference.h"

namespace {

using namespace corvane;
using namespace corvane::bench;

// Builds a tree of small files, publishes a bzip2 archive of each and a patch list through a local
// nginx, and times three ways of fetching them into the same target folder. Generation,
// compression and the server's start come before the timing. The printed figures pick the medians
// by position, so they depend on the order in which the sides are listed.
constexpr int kFileCount = 20000;

// Packs the whole file in memory. The buffer has the worst-case size for libbz2, the input plus 1%
// plus 600 bytes: 8,192 bytes get 8,192 + 81 + 600 = 8,873.
std::string bzip2File(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string packed(content.size() + content.size() / 100 + 600, '\0');
    auto length = static_cast<unsigned>(packed.size());
    if (BZ2_bzBuffToBuffCompress(packed.data(), &length, content.data(),
                                 static_cast<unsigned>(content.size()), 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("cannot compress " + file.string());
    }
    // length went in as the capacity and came back as the packed size; without the cut, zero bytes
    // would follow the stream.
    packed.resize(length);
    return packed;
}

}  // namespace

int main() {
    try {
        ScratchDir scratch;
        const fs::path source = scratch.path() / "source";
        const fs::path www = scratch.path() / "www";
        const fs::path area = www / "patchlist_3";
        std::cout << "generating " << kFileCount << " small files..." << std::endl;
        const auto files = generateSmallFiles(source, kFileCount, 8);
        for (const TreeFile& file : files) {
            // Despite the .zip name, the content is a bare bzip2 stream without a zip container.
            const fs::path archive = area / (file.relative + ".zip");
            fs::create_directories(archive.parent_path());
            std::ofstream(archive, std::ios::binary) << bzip2File(source / file.relative);
        }
        // The MD5 sums in the list are those of the unpacked files, not of the archives.
        std::ofstream(area / "patchlist.patchl", std::ios::binary) << patchListOf(source, files);
        writeEmptyCustomLists(www);
        const int port = freeLoopbackPort();
        // Declared after scratch, so it is destroyed before the folder it serves is removed.
        Nginx nginx(scratch.path(), www, port);
        const std::string host = "http://127.0.0.1:" + std::to_string(port) + "/";

        const fs::path target = scratch.path() / "target";
        const auto emptyTarget = [&] { scratch.emptyFolder(target); };
        const auto medians = pairedMedians({
            {"worker",
             [&] {
                 patchRun(host + "patchlist_3/", host + "custom/", target,
                          scratch.path() / "user.reg", false, 4);
             },
             emptyTarget},
            {"libcurl keep-alive",
             [&] { KeepAliveReference().fetchAll(host + "patchlist_3/", files, target, false); },
             emptyTarget},
            {"two-thread fetch+decode",
             [&] { TwoThreadReference().fetchAll(host + "patchlist_3/", files, target); },
             emptyTarget},
        });
        // Turns seconds for the whole tree into microseconds a file: a median of 3 s gives 3 /
        // 20,000 * 1e6 = 150.
        std::printf("small files: worker %.0f us a file, libcurl keep-alive %.0f us a file\n",
                    medians[0] / kFileCount * 1e6, medians[1] / kFileCount * 1e6);
        printRatio("small files", medians[0], medians[1], "libcurl keep-alive alone");
        // Above 1 the worker is the slower side: 3.0 s against 2.4 s prints 1.25x.
        std::printf(
            "small files: %.2fx vs a two-thread fetch+decode (worker over reference; "
            "medians %.3f s and %.3f s)\n",
            medians[0] / medians[2], medians[0], medians[2]);
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "small files bench: " << failure.what() << "\n";
        return 1;
    }
}
