// Publishing: a full publish of the benchmark tree against bzip2 -9 over the same files on both
// cores (find | xargs -P2 -n1 bzip2 -k -9), and a re-publish after one 1 MiB file changed
// against the full publish. Wall-clock seconds, measured in one run.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "patch_tree.h"
#include "publish/Publish.h"

namespace {

using corvane::bench::ScratchDir;
namespace fs = std::filesystem;

template <typename Work>
double secondsOf(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU seconds (user and system) that this process and its waited-for children have used: on a
// machine that others share, the CPU each side costs tells what wall-clock time cannot.
double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

}  // namespace

int main() {
    ScratchDir scratch;
    const fs::path tree = scratch.path() / "client";
    const fs::path serverFolder = scratch.path() / "www" / "patchlist_1";
    corvane::bench::generateTree(tree);
    corvane::bench::SplitMix random(7);
    corvane::bench::writeContent(tree / "data" / "changed.dat", 1 << 20, random);
    // An operator's client tree lies on the disk: the publish's sync would otherwise write the
    // tree just generated too, which the bzip2 run never waits for.
    ::sync();
    std::printf("tree: %s MiB\n", std::to_string(corvane::bench::treeBytes() >> 20).c_str());

    corvane::PublishProgress quiet;
    const corvane::PublishRequest request{tree, serverFolder, {}, {}, 0};
    const double ownCpuBefore = cpuSeconds(RUSAGE_SELF);
    const double full =
        secondsOf([&] { corvane::executePlan(corvane::planPublish(request), quiet); });
    const double fullCpu = cpuSeconds(RUSAGE_SELF) - ownCpuBefore;

    const std::string quoted = "'" + tree.string() + "'";
    const double childCpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const double bzip2 = secondsOf(
        [&] { shell("find " + quoted + " -type f -print0 | xargs -0 -P2 -n1 bzip2 -k -9 -f"); });
    const double bzip2Cpu = cpuSeconds(RUSAGE_CHILDREN) - childCpuBefore;
    shell("find " + quoted + " -name '*.bz2' -delete");

    corvane::bench::writeContent(tree / "data" / "changed.dat", 1 << 20, random);
    const double again =
        secondsOf([&] { corvane::executePlan(corvane::planPublish(request), quiet); });

    std::printf("full publish: %.2f s; find | xargs -P2 -n1 bzip2 -k -9: %.2f s\n", full, bzip2);
    std::printf("ratio full publish: %.2fx (bzip2 time / ours; target 1.0x or better)\n",
                bzip2 / full);
    std::printf("cpu: full publish %.2f s, bzip2 %.2f s (ratio %.2fx)\n", fullCpu, bzip2Cpu,
                bzip2Cpu / fullCpu);
    std::printf("re-publish after one 1 MiB change: %.2f s\n", again);
    std::printf("ratio re-publish: %.3fx of the full publish (target under 0.05x)\n", again / full);
    return 0;
}
