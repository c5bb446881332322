// The patch worker's priority on a busy machine: a full update from nginx on loopback at the
// priority the launcher gives its worker, once on a quiet machine and once beside two busy
// loops at nice 19, as a ratio of the two wall times. A worker in the idle class starves
// beside such loops; one at nice 10 keeps most of its pace. The tree defaults to 128 MiB here
// (CORVANE_BENCH_TREE_MIB overrides it).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "bench_host.h"

namespace fs = std::filesystem;
using namespace corvane::bench;

namespace {

// Busy loops at nice 19 for the life of the object, the neighbours of a shared machine.
class BusyNeighbours {
  public:
    explicit BusyNeighbours(int count) {
        for (int n = 0; n < count; ++n) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                if (::nice(19) == -1) {
                    ::_exit(1);
                }
                volatile unsigned long spin = 0;
                while (true) {
                    spin = spin + 1;
                }
            }
            if (pid > 0) {
                pids_.push_back(pid);
            }
        }
    }
    ~BusyNeighbours() {
        for (const pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    BusyNeighbours(const BusyNeighbours&) = delete;
    BusyNeighbours& operator=(const BusyNeighbours&) = delete;

  private:
    std::vector<pid_t> pids_;
};

}  // namespace

int main() {
    try {
        ::setenv("CORVANE_BENCH_TREE_MIB", "128", 0);
        ScratchDir scratch;
        const PublishedTree tree = publishTree(scratch.path());
        const int port = freeLoopbackPort();
        Nginx nginx(scratch.path(), tree.www, port);
        const std::string host = "http://127.0.0.1:" + std::to_string(port) + "/";

        const double quiet =
            timedPatchRun(host, scratch.path() / "quiet", scratch.path() / "quiet.reg", true);
        double busy = 0;
        {
            BusyNeighbours neighbours(2);
            busy = timedPatchRun(host, scratch.path() / "busy", scratch.path() / "busy.reg", true);
        }

        std::printf(
            "%zu files at the worker's priority: quiet %.2f s, beside two nice-19 loops "
            "%.2f s (wall)\n",
            tree.files.size(), quiet, busy);
        std::printf("worker priority: %.2fx slower beside busy neighbours\n", busy / quiet);
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "worker priority bench: " << failure.what() << "\n";
        return 1;
    }
}
