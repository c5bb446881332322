// A full update of a client tree of about 1 GiB from nginx on loopback into an empty folder:
// the patch worker against a shell loop of curl then bzip2 -d per file, against two such loops
// over the two halves of the list at once, and against a one-thread libcurl keep-alive + libbz2
// reference. Wall time, paired rounds, medians. The worker runs at the normal priority: on a
// shared machine the launcher's lowered one would measure the neighbours (bench_worker_priority
// does that on purpose).
#include <cstdio>
#include <iostream>
#include <string>

#include "bench_host.h"
#include "keepalive_reference.h"

int main() {
    using namespace corvane::bench;
    try {
        ScratchDir scratch;
        const PublishedTree tree = publishTree(scratch.path());
        const fs::path firstHalf = scratch.path() / "half1.txt";
        const fs::path secondHalf = scratch.path() / "half2.txt";
        writeHalves(firstHalf, secondHalf, tree.files);
        const int port = freeLoopbackPort();
        Nginx nginx(scratch.path(), tree.www, port);
        const std::string host = "http://127.0.0.1:" + std::to_string(port) + "/";
        const std::string area = host + "patchlist_3/";

        const fs::path target = scratch.path() / "target";
        const auto emptyTarget = [&] {
            fs::remove_all(target);
            fs::create_directories(target);
        };
        const auto loopOver = [&](const fs::path& list) {
            return curlBzip2Loop(scratch.path(), target, area, list);
        };
        const auto medians = pairedMedians({
            {"worker",
             [&] {
                 patchRun(area, host + "custom/", target, scratch.path() / "user.reg", false, 4);
             },
             emptyTarget},
            {"curl+bzip2", [&] { run(loopOver(tree.fileList)); }, emptyTarget},
            {"two curl+bzip2",
             [&] {
                 run(loopOver(firstHalf) + " & first=$!; " + loopOver(secondHalf) +
                     " && wait $first");
             },
             emptyTarget},
            {"libcurl+libbz2",
             [&] { KeepAliveReference().fetchAll(area, tree.files, target, true); }, emptyTarget},
        });
        std::printf("%zu files\n", tree.files.size());
        printRatio("update", medians[0], medians[1], "curl+bzip2");
        printRatio("update", medians[0], medians[2], "two curl+bzip2 loops");
        printRatio("update", medians[0], medians[3], "one-thread libcurl keep-alive + libbz2");
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "update bench: " << failure.what() << "\n";
        return 1;
    }
}
