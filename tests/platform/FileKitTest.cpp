/*
 * Checks whole-file reading and writing, and the replacement of a file through a new one that
 * takes the target's place at commit. The AtomicFile tests write, then commit or drop the object,
 * and list the folder: the target must keep its old content or have the new one, with no leftover
 * beside it. The file size limit and the umask belong to the whole process, so guards set and
 * restore them; a forked child plays the killed writer.
 */
#include "platform/FileKit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives no fixed order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    // Drops the file type bits and keeps the permission, set-id and sticky bits.
    return status.st_mode & 07777;
}

// Caps the size of files this process writes, so that a write crossing the cap comes back
// short and the next one fails with EFBIG (the signal that would end the process is ignored).
class FileSizeCap {
  public:
    explicit FileSizeCap(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit cap = previous_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without privileges.
        cap.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~FileSizeCap() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        // The handler comes back after the limit, so the signal stays ignored for as long as the
        // cap holds.
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

class UmaskGuard {
  public:
    explicit UmaskGuard(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(previous_); }

  private:
    mode_t previous_;
};

class AtomicFileTest : public testing::Test {
  protected:
    TempDir dir;
    // Built from dir, so it must be declared after it.
    fs::path target = dir.path() / "game.dat";
};

TEST_F(AtomicFileTest, TheTargetChangesOnlyAtCommitAndNothingElseRemains) {
    dir.write("game.dat", "old");
    AtomicFile file(target);
    // The new file must lie in the target's own folder, because a rename cannot cross file
    // systems.
    EXPECT_EQ(file.temporaryPath().parent_path(), target.parent_path());
    // ";" ends the path of a patch list entry, so no client file is named like this.
    EXPECT_NE(file.temporaryPath().filename().string().find(';'), std::string::npos);
    file.write("new ");
    file.write("content");
    EXPECT_EQ(TempDir::read(target), "old");
    file.commit();
    EXPECT_EQ(TempDir::read(target), "new content");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"game.dat"});
}

TEST_F(AtomicFileTest, WithoutCommitTheNewFileGoesAndTheTargetStays) {
    {
        AtomicFile file(target);
        file.write("never seen");
    }
    EXPECT_TRUE(namesIn(dir.path()).empty());
    dir.write("game.dat", "old");
    {
        AtomicFile file(target);
        file.write("never seen");
        // Closing is not committing: the destructor must still remove the new file.
        file.close();
    }
    EXPECT_EQ(TempDir::read(target), "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"game.dat"});
}

TEST_F(AtomicFileTest, EachFileGetsANameOfItsOwn) {
    AtomicFile first(target);
    AtomicFile second(target);
    EXPECT_NE(first.temporaryPath(), second.temporaryPath());
    first.write("first");
    second.write("second");
    // Only the second is committed. The first is still open with its own content, which must not
    // reach the target.
    second.commit();
    EXPECT_EQ(TempDir::read(target), "second");
}

// A killed writer leaves its new files behind; the sweep takes those and nothing that only
// looks like them.
TEST_F(AtomicFileTest, LeftoversOfAKilledWriterAreRemovedAndLookAlikesKept) {
    const fs::path nested = dir.path() / "sub" / "deeper" / "model.pak";
    fs::create_directories(nested.parent_path());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ends the way a kill does: no destructor runs.
        for (const fs::path& file : {target, nested}) {
            // The object is never deleted, so its file stays on disk when the child ends.
            new AtomicFile(file);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Each misses the form of a real leftover in some way: nothing after the mark, capital
    // letters, three characters only, another ending, or no file name before the mark.
    const std::vector<std::string> lookAlikes = {"game.dat;tmp-", "game.dat;tmp-ABCDEFGH",
                                                 "game.dat;tmp-abc", "game.dat.part",
                                                 ";tmp-abcdefgh"};
    for (const std::string& name : lookAlikes) {
        dir.write(name, "kept");
    }
    // Five look-alikes, the folder "sub" and the leftover beside game.dat make seven; the other
    // leftover lies two folders down. Without this check the test could pass with nothing to
    // sweep.
    ASSERT_EQ(namesIn(dir.path()).size(), lookAlikes.size() + 2);
    ASSERT_EQ(namesIn(nested.parent_path()).size(), 1u);

    const std::vector<fs::path> removed = removeAtomicFileLeftovers(dir.path());

    EXPECT_EQ(removed.size(), 2u);
    std::vector<std::string> kept = lookAlikes;
    kept.push_back("sub");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(namesIn(dir.path()), kept);
    EXPECT_TRUE(namesIn(nested.parent_path()).empty());
}

TEST_F(AtomicFileTest, AWriteCutShortIsContinuedAndItsFailureKeepsTheTarget) {
    dir.write("game.dat", "old");
    const std::string content(10000, 'x');
    {
        AtomicFile file(target);
        // Declared after the file, so it is destroyed first and the cap is lifted before the file
        // cleans up.
        FileSizeCap cap(4096);
        try {
            file.write(content);
            ADD_FAILURE() << "a write past the cap succeeded";
        } catch (const FileError& error) {
            // The first write came back short at the cap; only the next one could fail.
            EXPECT_EQ(error.error(), EFBIG);
            EXPECT_EQ(error.file(), file.temporaryPath());
            // Of the 10,000 bytes exactly 4,096 arrived, which shows that the short write was kept
            // and continued, not taken for a failure.
            EXPECT_EQ(fs::file_size(file.temporaryPath()), 4096u);
        }
    }
    EXPECT_EQ(TempDir::read(target), "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"game.dat"});
}

TEST_F(AtomicFileTest, AFailedRenameKeepsTheTargetAndRemovesTheNewFile) {
    // Writing a file inside makes game.dat a folder, and a file cannot be renamed over a folder.
    dir.write("game.dat/inside.txt", "a folder in the way");
    {
        AtomicFile file(target);
        file.write("content");
        // A failed commit must leave the object able to clean up: the new file has to be gone once
        // the block ends.
        EXPECT_THROW(file.commit(), FileError);
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"game.dat"});
    EXPECT_EQ(TempDir::read(target / "inside.txt"), "a folder in the way");
}

TEST_F(AtomicFileTest, CreationInAMissingFolderIsAFileError) {
    EXPECT_THROW(AtomicFile(dir.path() / "missing" / "game.dat"), FileError);
    EXPECT_THROW(AtomicFile(dir.path() / "missing" / "game.dat", {.targetAbsent = true}),
                 FileError);
}

// Whether `folder`'s file system makes files without a name (not every one does; the ones
// the tests run on do).
bool makesUnnamedFiles(const fs::path& folder) {
    // O_TMPFILE takes the folder as its path and creates no name, so the probe's file vanishes
    // when the descriptor closes.
    return UniqueFd(::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600)).valid();
}

// Made for a target seen absent, the file shows under no name at all until it is linked in.
TEST_F(AtomicFileTest, AFileForAnAbsentTargetAppearsOnlyAsTheTarget) {
    const bool unnamed = makesUnnamedFiles(dir.path());
    {
        AtomicFile file(target, {.targetAbsent = true});
        file.write("never seen");
        file.close();
        // Where unnamed files are not supported, the new file may show under a temporary name, so
        // the folder is checked in this state only if the probe succeeded. The checks after the
        // drop and after the commit hold either way.
        if (unnamed) {
            EXPECT_TRUE(namesIn(dir.path()).empty());
        }
    }
    EXPECT_TRUE(namesIn(dir.path()).empty());
    AtomicFile file(target, {.targetAbsent = true});
    file.write("new ");
    file.write("content");
    file.close();
    if (unnamed) {
        EXPECT_TRUE(namesIn(dir.path()).empty());
    }
    file.commit();
    EXPECT_EQ(TempDir::read(target), "new content");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"game.dat"});
}

// A file that came to the target after it was seen absent is replaced, as any target is; a
// folder that came there is kept, and nothing of the new file stays.
TEST_F(AtomicFileTest, WhatCameToAnAbsentTargetMeanwhileIsReplacedOrKept) {
    {
        AtomicFile file(target, {.targetAbsent = true});
        file.write("new");
        // Linking a file in never replaces an existing name, so commit has to cope with a target
        // that appeared after the file was made.
        dir.write("game.dat", "came meanwhile");
        file.commit();
    }
    EXPECT_EQ(TempDir::read(target), "new");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"game.dat"});
    // The second round needs an absent target again, and a folder could not be made over the file.
    fs::remove(target);
    {
        AtomicFile file(target, {.targetAbsent = true});
        file.write("new");
        dir.write("game.dat/inside.txt", "a folder in the way");
        EXPECT_THROW(file.commit(), FileError);
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"game.dat"});
    EXPECT_EQ(TempDir::read(target / "inside.txt"), "a folder in the way");
}

struct ModeCase {
    const char* name;
    bool targetExists;
    // The rows give the mode to create with, whether to keep the bits of an existing target, and
    // whether the target was seen absent.
    AtomicFileOptions options;
    mode_t expected;
};

class AtomicFileModes : public AtomicFileTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(AtomicFileModes, PermissionBitsAfterCommit) {
    // Takes group write and all rights of others: 0666 becomes 0640, while 0600 loses nothing.
    const UmaskGuard umask(027);
    if (GetParam().targetExists) {
        dir.write("game.dat", "old");
        // Setting permissions ignores the umask, so the target really has 0751. A new file created
        // with these bits would get 0750, so the rows that expect 0751 show that kept bits bypass
        // the umask.
        fs::permissions(target, static_cast<fs::perms>(0751));
    }
    AtomicFile file(target, GetParam().options);
    file.write("new");
    file.commit();
    EXPECT_EQ(modeOf(target), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AtomicFileModes,
    testing::Values(ModeCase{"newFileFollowsTheUmask", false, {}, 0640},
                    ModeCase{"replacementGetsNewBitsByDefault", true, {}, 0640},
                    ModeCase{"replacementKeepsTheTargetsBits", true, {0666, true}, 0751},
                    ModeCase{"keepingWithoutTargetFollowsTheUmask", false, {0666, true}, 0640},
                    ModeCase{"privateFile", true, {0600, false}, 0600},
                    ModeCase{"unnamedFollowsTheUmask", false, {0666, true, true}, 0640},
                    ModeCase{
                        "unnamedKeepsTheBitsOfATargetThatCame", true, {0666, true, true}, 0751}),
    [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

TEST(FileReadWrite, WholeContentAcrossManyBlocksAndErrorsNameTheFile) {
    TempDir dir;
    const fs::path file = dir.path() / "data.bin";
    std::string content(200'003, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        // The pattern repeats every 251 bytes, a prime, so it does not line up with blocks of a
        // power of two, and a lost or swapped block changes the content.
        content[i] = static_cast<char>(i * 31 % 251);
    }
    {
        UniqueFd out = openFile(file, O_WRONLY | O_CREAT | O_EXCL, 0600);
        writeAll(out.get(), content, file);
        // Some file systems report a failed write only at the close, so its result counts too.
        EXPECT_TRUE(out.close());
    }
    UniqueFd in = openFile(file, O_RDONLY);
    EXPECT_EQ(readAll(in.get(), file), content);

    // Opening a folder for reading succeeds; the error comes from the read and must carry the path
    // that was passed along.
    UniqueFd folder = openFile(dir.path(), O_RDONLY);
    try {
        readAll(folder.get(), dir.path());
        ADD_FAILURE() << "a folder was read";
    } catch (const FileError& error) {
        EXPECT_EQ(error.file(), dir.path());
        EXPECT_EQ(error.error(), EISDIR);
    }
    EXPECT_THROW(openFile(dir.path() / "missing", O_RDONLY), FileError);
}

}  // namespace
}  // namespace corvane
