// One queued file through the routes that need no `.zip`: a copy of another client folder's
// file, or the chunks; and what sends it back to the `.zip`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ChunkFixtures.h"
#include "patch/ChunkRoute.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing_chunks::manifestOf;
using testing_chunks::MemoryStore;
using testkit::TempDir;

class UpdateWithoutArchiveTest : public testing::Test {
  protected:
    UpdateWithoutArchiveTest() {
        newBytes.replace(300000, 20000, testkit::randomBytes(20000, 2));
        store.add(newBytes);
        manifest.add(manifestOf("\\data\\world.pak", newBytes));
        target = dir.write("server1/data/world.pak", oldBytes);
        file = {"\\data\\world.pak", testkit::md5TextOf(newBytes)};
    }
    ChunkRouteOutcome update(const ChunkManifest* named) {
        const ChunkRouteContext context{named, {{dir.path() / "server2"}, {}}};
        return updateWithoutArchive(file, target, context, &store, {}, counts);
    }

    TempDir dir;
    const std::string oldBytes = testkit::randomBytes(1 << 20, 1);
    std::string newBytes = oldBytes;
    MemoryStore store;
    ChunkManifest manifest;
    QueuedFile file;
    fs::path target;
    AssemblyCounts counts;
};

TEST_F(UpdateWithoutArchiveTest, AnotherServersFileIsCopiedEvenWithoutAManifest) {
    dir.write("server2/data/world.pak", newBytes);
    EXPECT_EQ(update(nullptr).taken, ChunkRouteTaken::Copied);
    EXPECT_EQ(TempDir::read(target), newBytes);
    EXPECT_EQ(update(&manifest).taken, ChunkRouteTaken::Copied);
    EXPECT_EQ(store.fetches, 0);
}

TEST_F(UpdateWithoutArchiveTest, OtherwiseTheChunksMakeIt) {
    dir.write("server2/data/world.pak", oldBytes);
    const ChunkRouteOutcome outcome = update(&manifest);
    EXPECT_EQ(outcome.taken, ChunkRouteTaken::Assembled);
    EXPECT_EQ(outcome.result, UnpackResult::Replaced);
    EXPECT_EQ(TempDir::read(target), newBytes);
    EXPECT_LE(counts.chunksFetched, 3u);
}

TEST_F(UpdateWithoutArchiveTest, NoManifestOrNoEntrySendsItToTheArchive) {
    EXPECT_THROW(update(nullptr), ManifestUnusable);
    const ChunkManifest other;
    EXPECT_THROW(update(&other), ManifestUnusable);
    EXPECT_EQ(TempDir::read(target), oldBytes);
}

}  // namespace
}  // namespace corvane
