// The launcher benchmark's helper (bench/launcher.sh):
//   corvane-bench-helper publish DIR                 writes the benchmark tree to DIR/source and
//                                                    publishes it to DIR/www/patchlist_3
//   corvane-bench-helper check|update CLIENT HIVE    one patch run of the worker with a window
//                                                    that does nothing, in CLIENT against the
//                                                    compiled host; prints its wall seconds
#include <cstdio>
#include <iostream>
#include <string>

#include "bench_host.h"

int main(int argc, char** argv) {
    using namespace corvane;
    using namespace corvane::bench;
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "publish" && argc == 3) {
            const PublishedTree tree = publishTree(argv[2]);
            std::printf("%zu files\n", tree.files.size());
            return 0;
        }
        if ((command == "check" || command == "update") && argc == 4) {
            const BuildSettings settings = BuildSettings::compiled();
            const int expected = command == "check" ? 7 : 4;
            const double seconds = wallSeconds([&] {
                patchRun(settings.distUrl + "patchlist_3/", settings.customUrl, argv[2], argv[3],
                         false, expected);
            });
            std::printf("%.3f\n", seconds);
            return 0;
        }
        std::cerr << "usage: corvane-bench-helper publish DIR | check|update CLIENT HIVE\n";
        return 2;
    } catch (const std::exception& failure) {
        std::cerr << "corvane-bench-helper: " << failure.what() << "\n";
        return 1;
    }
}
