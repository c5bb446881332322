#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "patch/ArchiveFeed.h"
#include "patch/Unpack.h"
#include "platform/TaskLane.h"
#include "testkit/Content.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::bzip2Of;
using testkit::md5TextOf;

// Several decode blocks that bzip2 cannot shrink to nothing.
std::string noisyContent(std::size_t size) {
    return testkit::randomBytes(size, 11, 32);
}

class ArchiveFeedTest : public testing::Test {
  protected:
    ArchiveFeedTest()
        : target(dir.write("data/model.pak", "old")), archive(target.string() + ".zip") {}

    // The decode of the feed's reader, on a thread of its own as the patch run has it.
    std::future<UnpackResult> decodeBeside(const ArchiveFeed& feed, const std::string& digest) {
        return lane.submit([reader = feed.openReader(), this, digest]() mutable {
            return unpackStream(std::move(reader), archive, target, digest);
        });
    }

    testkit::TempDir dir;
    fs::path target;
    fs::path archive;
    TaskLane lane{"test decode"};
};

// The decode takes the body as it arrives and waits for what is still to come: it cannot end
// before the last piece, and then it has the whole content.
TEST_F(ArchiveFeedTest, DecodeFollowsTheDownloadPieceByPiece) {
    const std::string content = noisyContent(700000);
    const std::string compressed = bzip2Of(content);
    ArchiveFeed feed(archive);
    auto decoded = decodeBeside(feed, md5TextOf(content));

    const std::size_t piece = 4099;
    for (std::size_t at = 0; at < compressed.size(); at += piece) {
        EXPECT_EQ(decoded.wait_for(0s), std::future_status::timeout);
        feed.append(compressed.data() + at, std::min(piece, compressed.size() - at));
    }
    EXPECT_EQ(testkit::TempDir::read(archive), compressed);
    feed.close();

    EXPECT_EQ(decoded.get(), UnpackResult::Replaced);
    EXPECT_EQ(testkit::TempDir::read(target), content);
    EXPECT_FALSE(fs::exists(archive));
}

// A download that breaks off closes the feed early: the decode sees a cut stream, not a hang.
TEST_F(ArchiveFeedTest, ClosedEarlyIsACutStream) {
    const std::string content = noisyContent(300000);
    const std::string compressed = bzip2Of(content);
    ArchiveFeed feed(archive);
    auto decoded = decodeBeside(feed, md5TextOf(content));
    feed.append(compressed.data(), compressed.size() / 2);
    feed.close();

    EXPECT_EQ(decoded.get(), UnpackResult::Incomplete);
    EXPECT_EQ(testkit::TempDir::read(target), "old");
    EXPECT_FALSE(fs::exists(archive));
}

TEST_F(ArchiveFeedTest, EmptiesAnExistingArchiveAndCountsWhatIsWritten) {
    dir.write("data/model.pak.zip", "a stale archive of an earlier run");
    ArchiveFeed feed(archive);
    EXPECT_EQ(fs::file_size(archive), 0u);
    EXPECT_EQ(feed.size(), 0u);
    feed.append("BZ", 2);
    feed.append("h91AY", 5);
    EXPECT_EQ(feed.size(), 7u);
    feed.close();
    feed.close();
    EXPECT_EQ(testkit::TempDir::read(archive), "BZh91AY");
}

}  // namespace
}  // namespace corvane
