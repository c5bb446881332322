// The launcher benchmark's helper (bench/launcher.sh):
//   corvane-bench-helper publish SOURCE WWW   writes the benchmark tree to SOURCE and publishes it
//                                             as server 3's folder of the host folder WWW
//   corvane-bench-helper worker CLIENT HIVE   one patch run of the worker with a window that does
//                                             nothing into CLIENT against the compiled host;
//                                             prints its wall seconds
#include <cstdio>
#include <iostream>
#include <string>

#include "bench_kit.h"

int main(int argc, char** argv) {
    using namespace corvane;
    using namespace corvane::bench;
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "publish" && argc == 4) {
            const fs::path source = argv[2];
            const fs::path www = argv[3];
            const auto files = generateTree(source);
            fs::remove_all(www / "patchlist_3");
            const fs::path fileList = source.parent_path() / "bench-files.txt";
            writeFileList(fileList, files);
            publishTree(source, files, www, fileList);
            std::printf("%zu files\n", files.size());
            return 0;
        }
        if (command == "worker" && argc == 4) {
            const BuildSettings settings = BuildSettings::compiled();
            int message = -1;
            const double seconds = wallSeconds([&] {
                message = runPatchWorker(settings.distUrl + "patchlist_3/", settings.customUrl,
                                         argv[2], argv[3]);
            });
            if (message != 4 && message != 7) {
                std::cerr << "the patch run ended on message " << message << "\n";
                return 1;
            }
            std::printf("%.3f\n", seconds);
            return 0;
        }
        std::cerr << "usage: corvane-bench-helper publish SOURCE WWW | worker CLIENT HIVE\n";
        return 2;
    } catch (const std::exception& failure) {
        std::cerr << "corvane-bench-helper: " << failure.what() << "\n";
        return 1;
    }
}
