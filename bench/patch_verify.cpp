// The full check of an up-to-date client tree of about 1 GiB, as a player runs it: the patch
// worker fetches the list from nginx on loopback and digests every listed file. Against md5sum
// over the same files, and against two md5sum processes at once over the two halves of the
// list (split by bytes, so both work to the end). Warm cache, wall time, paired rounds, medians.
#include <cstdio>
#include <iostream>
#include <string>

#include "bench_host.h"

int main() {
    using namespace corvane;
    using namespace corvane::bench;
    try {
        ScratchDir scratch;
        const fs::path tree = scratch.path() / "client";
        const fs::path www = scratch.path() / "www";
        std::cout << "generating the tree (" << (treeBytes() >> 20) << " MiB)..." << std::endl;
        const auto files = generateTree(tree);
        const fs::path fileList = scratch.path() / "files.txt";
        const fs::path firstHalf = scratch.path() / "half1.txt";
        const fs::path secondHalf = scratch.path() / "half2.txt";
        writeFileList(fileList, files);
        writeHalves(firstHalf, secondHalf, files);
        fs::create_directories(www / "patchlist_3");
        std::ofstream(www / "patchlist_3" / "patchlist.patchl", std::ios::binary)
            << patchListOf(tree, files);  // also warms the cache
        writeEmptyCustomLists(www);
        const int port = freeLoopbackPort();
        Nginx nginx(scratch.path(), www, port);
        const std::string host = "http://127.0.0.1:" + std::to_string(port) + "/";

        const auto md5sumOver = [&](const fs::path& list) {
            return "cd " + quoted(tree) + " && xargs -0 md5sum -- < " + quoted(list) +
                   " > /dev/null";
        };
        const auto medians = pairedMedians({
            {"worker",
             [&] {
                 patchRun(host + "patchlist_3/", host + "custom/", tree,
                          scratch.path() / "user.reg", false, 7);
             }},
            {"md5sum", [&] { run(md5sumOver(fileList)); }},
            {"xargs -P2 md5sum",
             [&] {
                 run("(" + md5sumOver(firstHalf) + ") & first=$!; (" + md5sumOver(secondHalf) +
                     ") && wait $first");
             }},
        });
        std::printf("%zu files\n", files.size());
        printRatio("verify", medians[0], medians[1], "md5sum");
        printRatio("verify", medians[0], medians[2], "xargs -P2 md5sum");
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "verify bench: " << failure.what() << "\n";
        return 1;
    }
}
