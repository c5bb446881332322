/*
 * Checks that one launcher at a time holds the lock in a folder and that later starts can reach
 * it. acquire decides who runs; a start that is refused calls askRunningToRaise, and the holder
 * picks the request up with takeRaiseRequests. The lock has to become free when its holder is
 * destroyed or calls release. Real folders, sockets and a child process are used, each test
 * working below its own temporary directory.
 */
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

TEST(SingleInstance, SecondStartAsksTheFirstToRaiseItsWindow) {
    TempDir temp;
    const fs::path folder = temp.path() / "corvane";
    SingleInstance first(folder);
    ASSERT_TRUE(first.acquire());
    // The mask limits the comparison to the permission bits: the owner may do everything, others
    // nothing.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(first.takeRaiseRequests());

    SingleInstance second(folder);
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(second.askRunningToRaise());
    EXPECT_TRUE(first.takeRaiseRequests());
    // Taking the requests also clears them, so one request raises the window once.
    EXPECT_FALSE(first.takeRaiseRequests());
}

// The lock goes with the launcher, even when a program it started (the game, the script host
// that replaces it) is still running.
TEST(SingleInstance, EndedLauncherFreesTheLockWhateverItStarted) {
    TempDir temp;
    const fs::path folder = temp.path() / "corvane";
    pid_t child = 0;
    {
        SingleInstance first(folder);
        ASSERT_TRUE(first.acquire());
        char sleepName[] = "sleep";
        char seconds[] = "30";
        char* argv[] = {sleepName, seconds, nullptr};
        // The child inherits every descriptor that is not closed on exec. A lock descriptor among
        // them would keep the lock held after the block ends.
        ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    }
    SingleInstance next(folder);
    // Kept in a variable so the child is killed and reaped before the ASSERT, which would
    // otherwise leave it running on failure.
    const bool acquired = next.acquire();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(acquired);

    SingleInstance later(folder);
    EXPECT_FALSE(later.acquire());
    EXPECT_TRUE(later.askRunningToRaise());
    EXPECT_TRUE(next.takeRaiseRequests());
}

// A launcher that is replacing itself lets go before its replacement starts, while it still runs.
TEST(SingleInstance, ReleasedLauncherLetsTheNextStartInWhileItStillRuns) {
    TempDir temp;
    const fs::path folder = temp.path() / "corvane";
    SingleInstance closing(folder);
    ASSERT_TRUE(closing.acquire());
    closing.release();
    // The object still exists here, so the missing socket is due to release and not to its
    // destructor.
    EXPECT_EQ(closing.raiseRequestSocket(), -1);
    EXPECT_FALSE(fs::exists(folder / "launcher.socket"));

    SingleInstance replacement(folder);
    ASSERT_TRUE(replacement.acquire());
    SingleInstance later(folder);
    EXPECT_FALSE(later.acquire());
    EXPECT_TRUE(later.askRunningToRaise());
    EXPECT_TRUE(replacement.takeRaiseRequests());
}

TEST(SingleInstance, RefusesAFolderOthersCanEnterOrALink) {
    TempDir temp;
    const fs::path open = temp.path() / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    EXPECT_THROW(SingleInstance{open}, InstanceFolderError);

    const fs::path link = temp.path() / "link";
    const fs::path target = temp.path() / "target";
    fs::create_directory(target);
    // With these permissions the target itself would be accepted, so only the link can cause the
    // refusal.
    fs::permissions(target, fs::perms::owner_all);
    fs::create_directory_symlink(target, link);
    EXPECT_THROW(SingleInstance{link}, InstanceFolderError);
}

TEST(SingleInstance, RuntimeFolderFollowsTheEnvironment) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(SingleInstance::userRuntimeFolder(), fs::path("/run/user/1234/corvane"));
    ::setenv("XDG_RUNTIME_DIR", "relative", 1);
    // A relative path is ignored in favour of a folder in /tmp that carries the effective user id.
    EXPECT_EQ(SingleInstance::userRuntimeFolder(),
              fs::path("/tmp/corvane-" + std::to_string(::geteuid())));
    // An unset variable is removed again instead of being left empty. The checks above are
    // EXPECTs, so a failed one still reaches this point.
    if (saved != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

}  // namespace
}  // namespace corvane
