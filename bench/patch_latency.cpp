// An update of 2,000 small files (1 to 4 KiB) into an empty folder, from nginx through the flaky
// host's 10 ms each way (a 20 ms round trip, a good home link), against the same update from
// nginx directly: what the round trips cost the update. Wall time, paired rounds, medians.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bench_host.h"
#include "testkit/FlakyHost.h"

namespace {

using namespace corvane;
using namespace corvane::bench;

constexpr int kFileCount = 2000;

}  // namespace

int main() {
    try {
        ScratchDir scratch;
        const fs::path source = scratch.path() / "source";
        const fs::path www = scratch.path() / "www";
        const fs::path area = www / "patchlist_3";
        std::cout << "generating " << kFileCount << " small files..." << std::endl;
        const auto files = generateSmallFiles(source, kFileCount, 4);
        writeFileList(scratch.path() / "files.txt", files);
        run("cd " + quoted(source) + " && xargs -0 -P2 -I{} sh -c " +
            "'mkdir -p \"$0/$(dirname \"$1\")\" && bzip2 -9 -c \"$1\" > \"$0/$1.zip\"' " +
            quoted(area) + " {} < " + quoted(scratch.path() / "files.txt"));
        std::ofstream(area / "patchlist.patchl", std::ios::binary) << patchListOf(source, files);
        writeEmptyCustomLists(www);
        const int port = freeLoopbackPort();
        Nginx nginx(scratch.path(), www, port);
        const std::string direct = "http://127.0.0.1:" + std::to_string(port) + "/";
        testkit::FlakyHost flaky({.upstreamPort = port, .delay = std::chrono::milliseconds(10)},
                                 testkit::FlakyHostRun::ChildProcess);
        const std::string delayed = flaky.url("/");

        const fs::path target = scratch.path() / "target";
        const auto emptyTarget = [&] { scratch.emptyFolder(target); };
        const auto update = [&](const std::string& host) {
            patchRun(host + "patchlist_3/", host + "custom/", target, scratch.path() / "user.reg",
                     false, 4);
        };
        const auto medians = pairedMedians({
            {"20 ms round trip", [&] { update(delayed); }, emptyTarget},
            {"no delay", [&] { update(direct); }, emptyTarget},
        });
        std::printf(
            "latency: %.2fx (%d files through a 20 ms round trip vs without delay; "
            "medians %.3f s and %.3f s)\n",
            medians[0] / medians[1], kFileCount, medians[0], medians[1]);
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "latency bench: " << failure.what() << "\n";
        return 1;
    }
}
