#include "platform/FileDigest.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testkit/TempDir.h"

namespace corvane {
namespace {

std::string digestText(const std::string& message) {
    Md5State state;
    md5Reset(state);
    md5Feed(state, message.data(), message.size());
    return md5Text(md5Finish(state));
}

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + 3) % 251);
    }
    return bytes;
}
const char* const patternOf10000Digest = "0957E1B1F4B02A32E478CCC65784AB92";

int openDescriptorCount() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator{}));
}

class Md5OfFileTest : public testing::Test {
  protected:
    testkit::TempDir dir;
};

TEST_F(Md5OfFileTest, DigestsTheFileAndClosesIt) {
    const auto file = dir.write("client.dat", pattern(10000));
    const auto empty = dir.write("empty.dat", "");
    const auto large = dir.write("large.dat", pattern(200'003));
    const int before = openDescriptorCount();
    EXPECT_EQ(md5Text(md5OfFile(file)), patternOf10000Digest);
    EXPECT_EQ(md5Text(md5OfFile(large)), digestText(pattern(200'003)));
    EXPECT_EQ(md5Text(md5OfFile(empty)), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(Md5OfFileTest, FileLockedByAnotherHolderCannotBeOpened) {
    const auto file = dir.write("locked.dat", "content");
    const int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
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
    EXPECT_EQ(md5Text(md5OfFile(file)), digestText("content"));
}

TEST_F(Md5OfFileTest, OpenAndReadFailuresAreFileErrorsAndLeaveNothingOpen) {
    const std::filesystem::path missing = dir.path() / "missing.dat";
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

}  // namespace
}  // namespace corvane
