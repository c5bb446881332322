// A file that another server's client folder already holds is copied, not downloaded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "patch/LocalCopy.h"
#include "testkit/Content.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// Lays out three client folders in one temporary folder: server2 has the entry's name with the
// wrong content, server3 has the right content, and client holds the outdated target that is to be
// replaced.
class LocalCopyTest : public testing::Test {
  protected:
    LocalCopyTest() {
        local.otherClientDirs = {dir.path() / "server2", dir.path() / "server3"};
        dir.write("server2/Data/World.pak", "stale content");
        dir.write("server3/data/world.pak", content);
        dir.write("client/data/world.pak", "old content");
        target = dir.path() / "client" / "data" / "world.pak";
    }

    TempDir dir;
    const std::string content = testkit::randomBytes(300000, 4);
    // Computed from content, so it must be declared after it.
    const std::string digest = testkit::md5TextOf(content);
    LocalFiles local;
    fs::path target;
};

TEST_F(LocalCopyTest, FindsTheSameEntryWithTheRightDigestInAnyCase) {
    // server2 comes first in the list and has a matching name, but its digest differs, so the
    // search moves on to server3. Asking for the digest of the stale content turns the answer
    // around.
    EXPECT_EQ(findLocalCopy("\\data\\world.pak", digest, local),
              dir.path() / "server3" / "data" / "world.pak");
    EXPECT_EQ(findLocalCopy("\\DATA\\WORLD.PAK", testkit::md5TextOf("stale content"), local),
              dir.path() / "server2" / "Data" / "World.pak");
    EXPECT_EQ(findLocalCopy("\\data\\world.pak", testkit::md5TextOf("other"), local), std::nullopt);
}

TEST_F(LocalCopyTest, FindsAFileKnownByItsDigestUnderAnotherName) {
    const fs::path moved = dir.write("client/old/renamed.pak", content);
    // With no other folders left, only the digest table can lead to the file. The second entry
    // names a file that does not exist, under a digest nobody asks for.
    local.otherClientDirs.clear();
    local.byDigest.emplace(digest, moved);
    local.byDigest.emplace(testkit::md5TextOf("x"), dir.path() / "nothing");
    EXPECT_EQ(findLocalCopy("\\data\\world.pak", digest, local), moved);
}

// Seeds are not filtered by digest: the target and the server2 file hold other content, and
// known.pak is never created, yet all are listed. The order is the old target, the other folders
// as configured, then the files known by digest.
TEST_F(LocalCopyTest, SeedsAreTheOldFileTheOtherFoldersAndTheKnownFiles) {
    local.byDigest.emplace(digest, dir.path() / "known.pak");
    EXPECT_EQ(chunkSeedsFor("\\data\\world.pak", target, digest, local),
              (std::vector<fs::path>{target, dir.path() / "server2" / "Data" / "World.pak",
                                     dir.path() / "server3" / "data" / "world.pak",
                                     dir.path() / "known.pak"}));
}

TEST_F(LocalCopyTest, CopyReplacesTheTargetKeepingItsMode) {
    ::chmod(target.c_str(), 0640);
    const CopyOutcome outcome =
        copyLocalFile(dir.path() / "server3" / "data" / "world.pak", target, digest);
    EXPECT_EQ(outcome.result, UnpackResult::Replaced);
    EXPECT_EQ(TempDir::read(target), content);
    // The source file's own mode must not carry over. 0640 is read and write for the owner and
    // read for the group, which the three flags spell out.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(LocalCopyTest, CopyOfAFileWithAnotherDigestLeavesTheTarget) {
    EXPECT_THROW(copyLocalFile(dir.path() / "server2" / "Data" / "World.pak", target, digest),
                 LocalCopyFailed);
    EXPECT_EQ(TempDir::read(target), "old content");
    // The old target is the folder's single entry, so the failed copy left no partial file beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
              1);
    // A missing source is reported with the same exception as one whose content does not match.
    EXPECT_THROW(copyLocalFile(dir.path() / "missing", target, digest), LocalCopyFailed);
}

TEST_F(LocalCopyTest, CopyIntoAMissingTarget) {
    // Only the file is missing here; its folder already exists.
    const fs::path fresh = dir.path() / "client" / "data" / "new.pak";
    copyLocalFile(dir.path() / "server3" / "data" / "world.pak", fresh, digest);
    EXPECT_EQ(TempDir::read(fresh), content);
}

}  // namespace
}  // namespace corvane
