/*
 * Runs unpackArchive on real files: it decodes a bzip2 archive into a file beside the target,
 * compares the MD5 digest, and only then replaces the target. The fixture starts with an old
 * target, each test supplies the archive it needs, and the checks cover the result or exception,
 * the target's content and what is left in the folder. An archive whose decode was stopped or
 * failed is deleted, while one whose target could not be written stays. Tests that change
 * permissions or process limits do the unpacking through runAsOrdinaryUser or in a forked child.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

#include "patch/DiskFloor.h"
#include "patch/Unpack.h"
#include "support/md5.h"
#include "testkit/Content.h"
#include "testkit/OrdinaryUser.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::bzip2Of;
using testkit::md5TextOf;
using testkit::runAsOrdinaryUser;

// Several decode blocks of content that bzip2 cannot shrink to nothing.
std::string randomContent(std::size_t size) {
    return testkit::randomBytes(size, 7, 16);
}

class UnpackTest : public testing::Test {
  protected:
    void SetUp() override {
        target = dir.write("data/model.pak", "old content");
        // The suffix is appended to a temporary copy, so target itself stays unchanged, and the
        // result must name the file that writeArchive writes. No archive exists yet at this point,
        // which the missing-archive test relies on.
        archive = fs::path(target) += ".zip";
    }

    void writeArchive(const std::string& bytes) { dir.write("data/model.pak.zip", bytes); }

    // Holds only while the target still has the content SetUp gave it, so a test that replaces the
    // target must call this before doing so.
    void expectTargetKept() {
        EXPECT_EQ(testkit::TempDir::read(target), "old content");
        EXPECT_EQ(leftovers(), std::set<std::string>{});
    }

    // Files beside the target other than the target and its archive: a decode's own file
    // that outlived it.
    std::set<std::string> leftovers() const {
        std::set<std::string> names;
        for (const auto& item : fs::directory_iterator(target.parent_path())) {
            if (item.path() != target && item.path() != archive) {
                names.insert(item.path().filename().string());
            }
        }
        return names;
    }

    testkit::TempDir dir;
    fs::path target;
    fs::path archive;
};

TEST_F(UnpackTest, MatchingStreamReplacesTargetAndDeletesArchive) {
    const std::string content = randomContent(300000);
    writeArchive(bzip2Of(content));

    EXPECT_EQ(unpackArchive(archive, target, md5TextOf(content)), UnpackResult::Replaced);

    EXPECT_EQ(testkit::TempDir::read(target), content);
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_EQ(leftovers(), std::set<std::string>{});
}

TEST_F(UnpackTest, MissingTargetIsCreated) {
    // With no old file in place, a replacement must not depend on there being something to
    // replace.
    fs::remove(target);
    writeArchive(bzip2Of("fresh"));

    EXPECT_EQ(unpackArchive(archive, target, md5TextOf("fresh")), UnpackResult::Replaced);
    EXPECT_EQ(testkit::TempDir::read(target), "fresh");
}

TEST_F(UnpackTest, EmptyContentWithEmptyDigestGivesEmptyFile) {
    // This is a complete bzip2 stream that carries no content, so it replaces the target with a
    // zero-length file. An archive of zero bytes, given the same digest in the table below, ends
    // as Incomplete instead.
    writeArchive(bzip2Of(""));

    EXPECT_EQ(unpackArchive(archive, target, "D41D8CD98F00B204E9800998ECF8427E"),
              UnpackResult::Replaced);
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_FALSE(fs::exists(archive));
}

struct KeptCase {
    const char* name;
    // Called when the test runs, so the stream is not built along with the table.
    std::function<std::string()> archiveBytes;
    std::string digest;
    UnpackResult result;
};

class UnpackKeepsTargetTest : public UnpackTest, public testing::WithParamInterface<KeptCase> {};

TEST_P(UnpackKeepsTargetTest, LeavesTargetAndDeletesArchive) {
    writeArchive(GetParam().archiveBytes());

    EXPECT_EQ(unpackArchive(archive, target, GetParam().digest), GetParam().result);

    expectTargetKept();
    EXPECT_FALSE(fs::exists(archive));
}

const std::string kBig = randomContent(200000);

// These endings are returned, not thrown. For the cut streams the digest is that of the whole
// content, which a partial decode could not match either, so the expected Incomplete shows that a
// missing stream end is reported ahead of a digest mismatch.
INSTANTIATE_TEST_SUITE_P(
    Streams, UnpackKeepsTargetTest,
    testing::Values(KeptCase{"DigestMismatch", [] { return bzip2Of("server content"); },
                             md5TextOf("other content"), UnpackResult::Mismatch},
                    KeptCase{"LowerCaseDigest", [] { return bzip2Of("server content"); },
                             "4f1e5fee2a6e1a1f61c1b3c1d8a0c2e4", UnpackResult::Mismatch},
                    KeptCase{"TruncatedStream",
                             [] {
                                 const std::string whole = bzip2Of(kBig);
                                 return whole.substr(0, whole.size() / 2);
                             },
                             md5TextOf(kBig), UnpackResult::Incomplete},
                    // The end marker is the last thing missing: every content byte decodes.
                    KeptCase{"StreamCutBeforeEndMarker",
                             [] {
                                 const std::string whole = bzip2Of("short");
                                 // A bzip2 stream closes with a 48-bit marker and a 32-bit
                                 // checksum, so dropping four bytes damages that trailer without
                                 // touching the compressed content.
                                 return whole.substr(0, whole.size() - 4);
                             },
                             md5TextOf("short"), UnpackResult::Incomplete},
                    KeptCase{"EmptyArchiveOfFailedDownload", [] { return std::string(); },
                             "D41D8CD98F00B204E9800998ECF8427E", UnpackResult::Incomplete},
                    KeptCase{"SecondStreamCut",
                             [] {
                                 const std::string second = bzip2Of(kBig);
                                 // The half that remains still has its stream header, so it counts
                                 // as a begun stream and not as trailing bytes to ignore, even
                                 // though the first stream ended properly.
                                 return bzip2Of("first") + second.substr(0, second.size() / 2);
                             },
                             md5TextOf("first" + kBig), UnpackResult::Incomplete}),
    [](const auto& info) { return std::string(info.param.name); });

// Parallel compressors write one stream per slice; `bzip2 -d` reads them all and ignores
// bytes after the last one that start no stream.
TEST_F(UnpackTest, StreamsOneAfterAnotherDecodeWhole) {
    const std::string first = randomContent(150000);
    const std::string second = "second slice";
    // The explicit length 9 keeps the two leading NUL bytes; without it the string would end at
    // the first one and be empty.
    for (const std::string& trailer : {std::string(), std::string("\0\0garbage", 9)}) {
        // The archive is written anew in each round because the previous unpack deleted it. The
        // empty stream in the middle adds nothing to the digest.
        writeArchive(bzip2Of(first) + bzip2Of(second) + bzip2Of("") + trailer);
        EXPECT_EQ(unpackArchive(archive, target, md5TextOf(first + second)),
                  UnpackResult::Replaced);
        EXPECT_EQ(testkit::TempDir::read(target), first + second);
        EXPECT_FALSE(fs::exists(archive));
    }
}

// A bomb of a few hundred bytes decodes to far more than any disk keeps: the decode looks at
// the cancel request and the disk floor between blocks.
TEST_F(UnpackTest, CancelBetweenBlocksKeepsTargetAndRemovesItsFiles) {
    writeArchive(bzip2Of(std::string(4 << 20, '\0')));
    int blocks = 0;
    // Answers false three times and true on the fourth call. The count of 4 checked below also
    // shows that the decode does not ask again after a yes.
    const UnpackChecks checks{.cancelled = [&] { return ++blocks > 3; }};
    EXPECT_EQ(unpackArchive(archive, target, md5TextOf("x"), checks), UnpackResult::Cancelled);
    EXPECT_EQ(blocks, 4);
    expectTargetKept();
    EXPECT_FALSE(fs::exists(archive));
}

// A cancel is looked at between blocks, never before the first: an archive that arrived whole
// and decodes in one block replaces its target even when the cancel came meanwhile.
TEST_F(UnpackTest, AOneBlockArchiveIsDecodedWhateverTheCancelSays) {
    writeArchive(bzip2Of("fresh"));
    const UnpackChecks checks{.cancelled = [] { return true; }};
    EXPECT_EQ(unpackArchive(archive, target, md5TextOf("fresh"), checks), UnpackResult::Replaced);
    EXPECT_EQ(testkit::TempDir::read(target), "fresh");
}

// A file decoded ahead of its turn replaces its target only when the turn is granted; it asks
// once, after the content proved right.
TEST_F(UnpackTest, TheTurnDecidesWhetherTheDecodedFileReplacesTheTarget) {
    const std::string content = randomContent(100000);
    // The refusal has to come first: expectTargetKept needs the old content, which the granted
    // round overwrites.
    for (const bool granted : {false, true}) {
        writeArchive(bzip2Of(content));
        int asked = 0;
        std::set<std::string> besideWhenAsked;
        const UnpackChecks checks{.mayReplace = [&] {
            ++asked;
            // Looked up inside the callback, since the decoded file exists beside the target only
            // until the answer is acted upon.
            besideWhenAsked = leftovers();
            return granted;
        }};
        EXPECT_EQ(unpackArchive(archive, target, md5TextOf(content), checks),
                  granted ? UnpackResult::Replaced : UnpackResult::Cancelled);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(besideWhenAsked.size(), 1u) << "the decoded file waits beside the target";
        EXPECT_FALSE(fs::exists(archive));
        if (granted) {
            EXPECT_EQ(testkit::TempDir::read(target), content);
            EXPECT_EQ(leftovers(), std::set<std::string>{});
        } else {
            expectTargetKept();
        }
    }
    // A digest mismatch must end the unpack before the turn is asked for, so merely being called
    // is recorded as a failure.
    const UnpackChecks neverAsked{.mayReplace = [] {
        ADD_FAILURE() << "asked for a content that is not the listed one";
        return true;
    }};
    writeArchive(bzip2Of(content));
    EXPECT_EQ(unpackArchive(archive, target, md5TextOf("other"), neverAsked),
              UnpackResult::Mismatch);
}

TEST_F(UnpackTest, DiskFloorStopsTheDecodeAndKeepsTarget) {
    writeArchive(bzip2Of(std::string(1 << 20, '\0')));
    // A floor above what the disk has: the first block already stops.
    const DiskFloor floor(dir.path(), std::numeric_limits<std::uint64_t>::max() / 2);
    // The floor is passed by address and must outlive the call. Running into it is expected to
    // surface as DecodedWriteError, the type the file size limit test below also expects.
    EXPECT_THROW(unpackArchive(archive, target, md5TextOf(std::string(1 << 20, '\0')),
                               UnpackChecks{.diskFloor = &floor}),
                 DecodedWriteError);
    expectTargetKept();
    EXPECT_FALSE(fs::exists(archive));
}

TEST_F(UnpackTest, DataThatIsNotBzip2FailsAndDeletesArchive) {
    // The first input has no bzip2 header at all. The second keeps its header and its length but
    // has 64 bytes changed from one third in, so decoding starts and then meets corrupt data
    // instead of an early end, giving DecodeError and not Incomplete.
    for (const std::string& bytes : {std::string("<html><body>Not here</body></html>"), [] {
                                         std::string damaged = bzip2Of(kBig);
                                         for (std::size_t i = damaged.size() / 3;
                                              i < damaged.size() / 3 + 64; ++i) {
                                             damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
                                         }
                                         return damaged;
                                     }()}) {
        writeArchive(bytes);
        EXPECT_THROW(unpackArchive(archive, target, md5TextOf(kBig)), DecodeError);
        expectTargetKept();
        EXPECT_FALSE(fs::exists(archive));
    }
}

TEST_F(UnpackTest, MissingArchiveFailsAndTouchesNothing) {
    EXPECT_THROW(unpackArchive(archive, target, md5TextOf("x")), ArchiveOpenError);
    expectTargetKept();
}

struct BlockedCase {
    const char* name;
    // Makes the target unwritable for the process that unpacks.
    std::function<void(const fs::path& target)> block;
};

class UnpackBlockedTargetTest : public UnpackTest,
                                public testing::WithParamInterface<BlockedCase> {};

TEST_P(UnpackBlockedTargetTest, FailsAndKeepsArchive) {
    const std::string compressed = bzip2Of("new content");
    writeArchive(compressed);

    // Root is not held back by permission bits, so the read-only cases block nothing unless the
    // unpacking runs as an ordinary user.
    const int outcome = runAsOrdinaryUser(dir.path(), [&] {
        GetParam().block(target);
        try {
            unpackArchive(archive, target, md5TextOf("new content"));
        } catch (const TargetCreateError&) {
            return 0;
        } catch (...) {
            return 2;
        }
        // Reached when nothing was thrown, which means the blocked target was not noticed.
        return 1;
    });

    EXPECT_EQ(outcome, 0) << "1: no failure, 2: another failure, 3: no ordinary user";
    // One case turns the target into a folder, which has no content to read.
    if (fs::is_regular_file(target)) {
        EXPECT_EQ(testkit::TempDir::read(target), "old content");
    }
    EXPECT_EQ(leftovers(), std::set<std::string>{});
    // Unlike after a failed decode, the archive must survive byte for byte, since the fault lies
    // with the target and not with the download.
    EXPECT_EQ(testkit::TempDir::read(archive), compressed);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, UnpackBlockedTargetTest,
    testing::Values(BlockedCase{"ReadOnlyTarget",
                                [](const fs::path& target) {
                                    // The folder stays writable, and a rename over a read-only
                                    // file would succeed there, so unpackArchive itself has to
                                    // respect the target's mode.
                                    fs::permissions(target, fs::perms::owner_read);
                                }},
                    BlockedCase{"ReadOnlyFolder",
                                [](const fs::path& target) {
                                    // Read and exec remain, so the folder can be listed and the
                                    // archive opened, but no entry can be created or renamed in
                                    // it.
                                    fs::permissions(target.parent_path(),
                                                    fs::perms::owner_read | fs::perms::owner_exec);
                                }},
                    BlockedCase{"TargetIsAFolder",
                                [](const fs::path& target) {
                                    fs::remove(target);
                                    fs::create_directory(target);
                                }},
                    // The game client holds its files with an exclusive lock while it runs; the
                    // lock belongs to another open file, so it binds this process as well.
                    BlockedCase{"TargetLockedByAnotherHolder",
                                [](const fs::path& target) {
                                    // The descriptor stays open because closing it would release
                                    // the lock before unpackArchive runs. Since flock is advisory,
                                    // the lock stops only code that tries to take it.
                                    const int holder = ::open(target.c_str(), O_RDONLY);
                                    ::flock(holder, LOCK_EX);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// A full disk, shown by a file size limit in a child process: the write fails, the archive
// is deleted, and the target keeps its content.
TEST_F(UnpackTest, WriteFailureDeletesArchiveAndKeepsTarget) {
    const std::string content = randomContent(300000);
    writeArchive(bzip2Of(content));

    // A lowered hard limit cannot be raised again without privilege, so it is set in a child that
    // ends with the test. The archive was written before the fork and is not subject to it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child. The content is 300000 bytes, so the write breaks off partway. The child leaves
        // through _exit, which skips the fixture's destructors and the test framework's reporting,
        // both the parent's business.
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            unpackArchive(archive, target, md5TextOf(content));
        } catch (const DecodedWriteError&) {
            ::_exit(0);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read, so this is settled first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no failure, 2: another failure";
    expectTargetKept();
    EXPECT_FALSE(fs::exists(archive));
}

}  // namespace
}  // namespace corvane
