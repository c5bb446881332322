/*
 * Checks that one holder at a time can lock a folder, within a process and between two, and that
 * the lock ends with its holder. A released lock removes its file, while a dead holder leaves the
 * file behind, so the file's presence alone must not count as a lock.
 */
#include "platform/FolderLock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = ";run.lock";

class FolderLockTest : public testing::Test {
  protected:
    testkit::TempDir dir;
    fs::path lockFile = dir.path() / kName;
};

TEST_F(FolderLockTest, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
    // The optional lets the test destroy the first lock in mid-scope.
    std::optional<FolderLock> first(std::in_place, dir.path(), kName);
    EXPECT_THROW(FolderLock(dir.path(), kName), FolderLockedError);
    EXPECT_TRUE(fs::exists(lockFile));
    first.reset();
    EXPECT_FALSE(fs::exists(lockFile));
    FolderLock second(dir.path(), kName);
    EXPECT_TRUE(fs::exists(lockFile));
}

TEST_F(FolderLockTest, AHolderOfAnotherProcessIsRefusedAndItsDeathEndsTheLock) {
    // The child writes to the first pipe once it holds the lock and waits on the second, so the
    // parent's attempt falls surely within the holding time.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds the lock, then dies without releasing it, as a killed run does.
        new FolderLock(dir.path(), kName);
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_THROW(FolderLock(dir.path(), kName), FolderLockedError);
    ASSERT_EQ(::write(release[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) {
        ::close(fd);
    }

    EXPECT_TRUE(fs::exists(lockFile));
    // Succeeds although the dead child's file is still there.
    FolderLock next(dir.path(), kName);
}

TEST_F(FolderLockTest, ALockFileThatIsNoRegularFileIsAFileError) {
    fs::create_directory(lockFile);
    EXPECT_THROW(FolderLock(dir.path(), kName), FileError);
    fs::remove(lockFile);
    // The link points to nothing. Following it would create "elsewhere", so its absence shows that
    // the link was not followed.
    fs::create_symlink(dir.path() / "elsewhere", lockFile);
    EXPECT_THROW(FolderLock(dir.path(), kName), FileError);
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
}

}  // namespace
}  // namespace corvane
