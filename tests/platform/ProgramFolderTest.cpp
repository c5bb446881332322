#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testkit/OrdinaryUser.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFolder, IsTheFolderOfTheRunningFile) {
    EXPECT_TRUE(fs::is_regular_file(runningProgramFolder() / "test_platform"));
}

// An installed launcher sits in a folder that the player may read but not change; the check
// runs as an ordinary user, since nothing is closed to the superuser.
TEST(ProgramFolder, WritableOnlyWhereTheUserMayCreateFiles) {
    testkit::TempDir temp;
    const fs::path own = temp.path() / "own";
    const fs::path readOnly = temp.path() / "read-only";
    const fs::path noEntry = temp.path() / "no-entry";
    for (const fs::path& folder : {own, readOnly, noEntry}) {
        fs::create_directory(folder);
    }
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(noEntry, fs::perms::owner_read | fs::perms::owner_write);

    // Each wrong answer sets its own bit of the child's exit code.
    const int wrong = testkit::runAsOrdinaryUser(temp.path(), [&] {
        return (folderWritable(own) ? 0 : 1) | (folderWritable(readOnly) ? 2 : 0) |
               (folderWritable(noEntry) ? 4 : 0) | (folderWritable(temp.path() / "gone") ? 8 : 0) |
               (folderWritable({}) ? 16 : 0);
    });
    EXPECT_EQ(wrong, 0) << "1 own, 2 read-only, 4 no entry, 8 missing, 16 empty path";
}

}  // namespace
}  // namespace corvane
