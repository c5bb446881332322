// A full update of a client tree of about 1 GiB from nginx on loopback: the patch worker into an
// empty client folder, against a shell loop of curl then bzip2 -d per file. Wall time of each,
// one run each (the transfer and the disk dominate; both sides start from a warm cache).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_host.h"

namespace fs = std::filesystem;
using namespace corvane::bench;

int main() {
    try {
        ScratchDir scratch;
        const PublishedTree tree = publishTree(scratch.path());
        const int port = freeLoopbackPort();
        Nginx nginx(scratch.path(), tree.www, port);
        const std::string host = "http://127.0.0.1:" + std::to_string(port) + "/";

        // Not at the launcher's lowered priority: on a shared machine that would measure the
        // neighbours (bench_worker_priority does that on purpose).
        const double oursSeconds =
            timedPatchRun(host, scratch.path() / "ours", scratch.path() / "user.reg", false);

        const fs::path theirs = scratch.path() / "theirs";
        const fs::path loop = scratch.path() / "loop.sh";
        std::ofstream(loop) << R"sh(cd "$1" || exit 1
while IFS= read -r -d '' p; do
  mkdir -p "$(dirname "$p")" && curl -sf -o "$p.zip" "$2$p.zip" && bzip2 -dc "$p.zip" > "$p" &&
    rm "$p.zip" || exit 1
done < "$3"
)sh";
        fs::create_directories(theirs);
        const double theirSeconds = wallSeconds([&] {
            run("bash '" + loop.string() + "' '" + theirs.string() + "' '" + host +
                "patchlist_3/' '" + tree.fileList.string() + "'");
        });

        std::printf("%zu files: ours %.2f s, curl+bzip2 %.2f s (wall)\n", tree.files.size(),
                    oursSeconds, theirSeconds);
        std::printf("update: %.2fx vs curl+bzip2\n", theirSeconds / oursSeconds);
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "update bench: " << failure.what() << "\n";
        return 1;
    }
}
