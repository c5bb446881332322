#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "PatchRunFixture.h"
#include "platform/FileKit.h"

// Patch runs killed with SIGKILL at moments spread over a run on a large file: every target is
// its old or its new content after each kill, and the next run succeeds.
namespace corvane::patchtest {
namespace {

extern "C" char** environ;

// Several decode blocks of content that bzip2 shrinks only in part, so that the download
// takes many writes too.
std::string mixedContent(std::size_t size, unsigned seed) {
    return testkit::randomBytes(size, seed, 16);
}

// The run's helper program, built beside this test program.
fs::path childProgram() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "patch_run_child";
}

class PatchKillTest : public PatchRunTest {
  protected:
    PatchKillTest() : oldLarge(patternBytesOf(2 << 20)), newLarge(mixedContent(3 << 20, 11)) {
        serveFile("\\large.dat", newLarge);
        serveFile("\\a.txt", "new a");
        serveFile("\\c.txt", "c");
        setPatchList("[CRITICAL]\r\n[NORMAL]\r\n\\a.txt;" + md5TextOf("new a") +
                     "\r\n\\large.dat;" + md5TextOf(newLarge) + "\r\n\\c.txt;" + md5TextOf("c") +
                     "\r\n");
        putOldContent();
    }

    static std::string patternBytesOf(std::size_t size) { return testkit::patternBytes(size); }

    void putOldContent() {
        writeClientFile("\\large.dat", oldLarge);
        writeClientFile("\\a.txt", "old a");
        writeClientFile("\\c.txt", "c");
    }

    // Starts a run in its own process; `events` counts what it does in the client folder (a
    // file made, written, renamed or removed).
    pid_t startRun() {
        const std::string url = window.url;
        std::vector<std::string> arguments = {childProgram().string(), url, settings.customUrl,
                                              kToken, client.string()};
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        pid_t child = 0;
        if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start " + arguments[0]);
        }
        return child;
    }

    // Runs one process to its end or kills it once it has done `killAt` things in the client
    // folder (never when 0). Returns whether it was killed; `seen` gets the count it reached.
    bool runUntil(std::size_t killAt, std::size_t& seen, int& exitStatus) {
        const UniqueFd watcher(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (!watcher.valid() ||
            ::inotify_add_watch(watcher.get(), client.c_str(),
                                IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_DELETE) < 0) {
            throw std::runtime_error("cannot watch the client folder");
        }
        const pid_t child = startRun();
        const UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
        if (!exited.valid()) {
            throw std::runtime_error("cannot watch the run's process");
        }
        seen = 0;
        bool killed = false;
        while (true) {
            pollfd ready[2] = {{.fd = watcher.get(), .events = POLLIN, .revents = 0},
                               {.fd = exited.get(), .events = POLLIN, .revents = 0}};
            if (::poll(ready, 2, 60'000) <= 0) {
                ::kill(child, SIGKILL);
                throw std::runtime_error("the run neither ended nor did anything for 60 s");
            }
            if (ready[1].revents != 0) {
                break;
            }
            alignas(inotify_event) char buffer[64 * 1024];
            for (ssize_t got; (got = ::read(watcher.get(), buffer, sizeof buffer)) > 0;) {
                for (char* at = buffer; at < buffer + got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    ++seen;
                    at += sizeof(inotify_event) + event->len;
                }
            }
            if (killAt > 0 && seen >= killAt && !killed) {
                ::kill(child, SIGKILL);
                killed = true;
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return killed && WIFSIGNALED(status);
    }

    // Every target holds its old or its new content, whole.
    void expectOldOrNew() {
        const std::string large = testkit::TempDir::read(clientFile("\\large.dat"));
        EXPECT_TRUE(large == oldLarge || large == newLarge)
            << "large.dat holds " << large.size() << " bytes of neither content";
        EXPECT_THAT(testkit::TempDir::read(clientFile("\\a.txt")),
                    testing::AnyOf("old a", "new a"));
        EXPECT_EQ(testkit::TempDir::read(clientFile("\\c.txt")), "c");
    }

    const std::string oldLarge;
    const std::string newLarge;
};

TEST_F(PatchKillTest, EveryTargetIsOldOrNewAfterEachKillAndTheNextRunSucceeds) {
    ASSERT_TRUE(fs::exists(childProgram())) << childProgram();
    // One whole run tells how much a run does, so that the kills spread over all of it.
    std::size_t wholeRun = 0;
    int exitStatus = -1;
    ASSERT_FALSE(runUntil(0, wholeRun, exitStatus));
    ASSERT_EQ(exitStatus, 0);
    ASSERT_GT(wholeRun, 20u);
    putOldContent();

    std::mt19937 moments(20261217);
    int kills = 0;
    for (int round = 0; round < 60 && kills < 24; ++round) {
        const std::size_t killAt = std::uniform_int_distribution<std::size_t>(1, wholeRun)(moments);
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(killAt) +
                     " of about " + std::to_string(wholeRun) + " events");
        std::size_t seen = 0;
        if (runUntil(killAt, seen, exitStatus)) {
            ++kills;
        } else {
            EXPECT_EQ(exitStatus, 0);
        }
        expectOldOrNew();
        if (testkit::TempDir::read(clientFile("\\large.dat")) == newLarge) {
            // The large file is done: the next kills get a run on it again.
            writeClientFile("\\large.dat", oldLarge);
        }
    }
    EXPECT_GE(kills, 20);

    std::size_t seen = 0;
    EXPECT_FALSE(runUntil(0, seen, exitStatus));
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\large.dat")), newLarge);
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\a.txt")), "new a");
    // What killed runs were writing is gone, and so is their lock; a download's archive that a
    // kill left after its file was already replaced may stay, under its ordinary name.
    for (const std::string& name : clientFiles()) {
        EXPECT_EQ(name.find(";"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace corvane::patchtest
