// Verification of a client tree of about 1 GiB the way a full check does it (md5OfFile and
// md5Text of every listed file, compared with the list), against md5sum over the same files.
// Warm cache; process CPU time (user and system) of each side, since the machine is shared.
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "patch/LineSeparetor.h"
#include "patch/PatchList.h"
#include "patch_tree.h"

int main() {
    using namespace corvane;
    bench::ScratchDir scratch;
    const auto tree = scratch.path() / "client";
    std::cout << "generating the tree (" << (bench::treeBytes() >> 20) << " MiB)..." << std::endl;
    const auto files = bench::generateTree(tree);
    const std::string list = bench::patchListOf(tree, files);  // also warms the cache
    const auto fileList = scratch.path() / "files.txt";
    {
        std::FILE* out = std::fopen(fileList.c_str(), "w");
        for (const auto& file : files) {
            std::fprintf(out, "%s%c", file.relative.c_str(), '\0');
        }
        std::fclose(out);
    }

    const double ourStart = bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    StringList lines;
    lines.setText(list);
    std::size_t mismatches = 0;
    for (const std::string& entry : cutPatchList(lines.text()).normal) {
        const StringList parts = separateLine(entry);
        std::string local = tree.string();
        for (char c : parts[0]) {
            local.push_back(c == '\\' ? '/' : c);
        }
        mismatches += md5Text(md5OfFile(local)) != parts[1];
    }
    const double ours = bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - ourStart;

    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    const std::string command = "cd '" + tree.string() + "' && xargs -0 md5sum -- < '" +
                                fileList.string() + "' > /dev/null";
    if (std::system(command.c_str()) != 0) {
        std::cerr << "md5sum failed\n";
        return 1;
    }
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    const double theirs = seconds(after.ru_utime) - seconds(before.ru_utime) +
                          seconds(after.ru_stime) - seconds(before.ru_stime);

    if (mismatches != 0) {
        std::cerr << mismatches << " files did not match their digest\n";
        return 1;
    }
    std::printf("%zu files: ours %.2f s CPU, md5sum %.2f s CPU\n", files.size(), ours, theirs);
    std::printf("verify: %.2fx vs md5sum\n", theirs / ours);
    return 0;
}
