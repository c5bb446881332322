/*
 * Checks the MD5 digest of a file against known values, and how it ends for locked, missing,
 * unreadable and special files or on a stop request. The tests that look for leaks count the
 * process's open descriptors before and after the calls, since a leaked descriptor would show in
 * no result.
 */
#include "platform/FileDigest.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testkit/Content.h"
#include "testkit/SpecialFiles.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

using testkit::kPatternOf10000Digest;
using testkit::md5TextOf;
using testkit::patternBytes;

int openDescriptorCount() {
    // The listing holds a descriptor of its own while it counts. That adds the same to each call,
    // so only the comparison of two counts means anything.
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator{}));
}

class Md5OfFileTest : public testing::Test {
  protected:
    testkit::TempDir dir;
};

TEST_F(Md5OfFileTest, DigestsTheFileAndClosesIt) {
    const auto file = dir.write("client.dat", patternBytes(10000));
    const auto empty = dir.write("empty.dat", "");
    // An odd size, so that any even block size leaves a short last block to digest.
    const auto large = dir.write("large.dat", patternBytes(200'003));
    const int before = openDescriptorCount();
    EXPECT_EQ(md5Text(md5OfFile(file)), kPatternOf10000Digest);
    EXPECT_EQ(md5Text(md5OfFile(large)), md5TextOf(patternBytes(200'003)));
    EXPECT_EQ(md5Text(md5OfFile(empty)), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(Md5OfFileTest, FileLockedByAnotherHolderCannotBeOpened) {
    const auto file = dir.write("locked.dat", "content");
    const int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // A flock belongs to the open file, not to the process, so a second open in this same process
    // meets the lock and no child is needed. LOCK_NB makes a failure show at once instead of
    // waiting.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const int before = openDescriptorCount();
    try {
        md5OfFile(file);
        ADD_FAILURE() << "a locked file was digested";
    } catch (const Md5FileError& error) {
        EXPECT_EQ(error.file(), file);
    }
    EXPECT_EQ(openDescriptorCount(), before);
    ::close(holder);
    // Closing the holder dropped the lock, so the same file can now be digested.
    EXPECT_EQ(md5Text(md5OfFile(file)), md5TextOf("content"));
}

TEST_F(Md5OfFileTest, OpenAndReadFailuresAreFileErrorsAndLeaveNothingOpen) {
    const std::filesystem::path missing = dir.path() / "missing.dat";
    // Linux opens a folder for reading and fails only at the read, so this covers the path where a
    // descriptor is already open; the missing file fails at the open.
    const std::filesystem::path folder = dir.path() / "folder";
    std::filesystem::create_directory(folder);
    const int before = openDescriptorCount();
    for (const auto& file : {missing, folder}) {
        try {
            md5OfFile(file);
            ADD_FAILURE() << "no error for " << file;
        } catch (const Md5FileError& error) {
            EXPECT_EQ(error.file(), file);
        }
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(Md5OfFileTest, StopRequestEndsTheDigestBeforeTheNextBlock) {
    const auto file = dir.write("large.dat", patternBytes(10 * 65536));
    int asked = 0;
    // The callback says stop at its third call. The digest must then give no value, not a digest
    // of the part read so far, and must not ask a fourth time.
    EXPECT_EQ(md5OfFile(file, [&] { return ++asked == 3; }), std::nullopt);
    EXPECT_EQ(asked, 3);
    const auto whole = md5OfFile(file, [] { return false; });
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(md5Text(*whole), md5TextOf(patternBytes(10 * 65536)));
}

class Md5OfSpecialFileTest : public Md5OfFileTest,
                             public testing::WithParamInterface<testkit::SpecialFileKind> {};

// None of them is opened: a FIFO without a writer would block the open for ever, and the
// endless zeros of a device that reports a size of 0 would pass for an empty file.
TEST_P(Md5OfSpecialFileTest, IsRefusedWithoutOpeningIt) {
    const auto file = dir.path() / "special";
    ASSERT_TRUE(GetParam().make(file))
        << "cannot make a " << GetParam().name << ": " << std::strerror(errno);
    const int before = openDescriptorCount();
    EXPECT_THROW(md5OfFile(file), NotRegularFileError);
    // The form with a stop callback must refuse in the same way, and not return an empty result as
    // it does for a stop.
    EXPECT_THROW(md5OfFile(file, [] { return false; }), NotRegularFileError);
    EXPECT_EQ(openDescriptorCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Md5OfSpecialFileTest, testing::ValuesIn(testkit::kSpecialFileKinds),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane
