// The launcher benchmark's helper (bench/launcher.sh):
//   corvane-bench-helper publish DIR                 writes the benchmark tree to DIR/source and
//                                                    publishes it to DIR/www/patchlist_3
//   corvane-bench-helper check|update CLIENT HIVE    one patch run of the worker with a window
//                                                    that does nothing, in CLIENT against the
//                                                    compiled host; prints its wall seconds
//   corvane-bench-helper watch PID                   waits for the patch worker of launcher PID
//                                                    to start and end; prints both moments
#include <cstdio>
#include <iostream>
#include <string>

#include "bench_host.h"
#include "helper/WorkerWatch.h"
#include "platform/HttpSetup.h"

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
            // The launcher made its HTTP clients before its run (the version check); so does
            // this side, so that neither run holds the library's one-time set-up.
            constexpr long warmUpTimeoutMs = 1000;
            createHttp(settings.userAgent, warmUpTimeoutMs, warmUpTimeoutMs);
            // At the launcher's priority for its worker: what the comparison weighs is the
            // window, not the priority, which a neighbour's load would punish on one side only.
            const double seconds = wallSeconds([&] {
                patchRun(settings.distUrl + "patchlist_3/", settings.customUrl, argv[2], argv[3],
                         true, expected);
            });
            std::printf("%.3f\n", seconds);
            return 0;
        }
        if (command == "watch" && argc == 3) {
            constexpr double startTimeoutSeconds = 30;
            const WorkerSpan span =
                watchWorker(std::stoi(argv[2]), "patch worker", startTimeoutSeconds);
            std::printf("%.6f %.6f\n", span.started, span.ended);
            return 0;
        }
        std::cerr << "usage: corvane-bench-helper publish DIR | check|update CLIENT HIVE | "
                     "watch PID\n";
        return 2;
    } catch (const std::exception& failure) {
        std::cerr << "corvane-bench-helper: " << failure.what() << "\n";
        return 1;
    }
}
