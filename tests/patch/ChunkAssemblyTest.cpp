// A file made from its chunks: taken from local files where they hold them, fetched otherwise,
// and every way the route can fail ends on its own error with the target untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "ChunkFixtures.h"
#include "patch/ChunkAssembly.h"
#include "patch/ChunkCodec.h"
#include "patch/ChunkRouteError.h"
#include "patch/Chunker.h"
#include "platform/Ed25519.h"
#include "testkit/Content.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing_chunks::manifestOf;
using testing_chunks::MemoryStore;
using testkit::TempDir;

class ChunkAssemblyTest : public testing::Test {
  protected:
    ChunkAssemblyTest() : oldBytes(testkit::randomBytes(3 << 20, 21)), newBytes(oldBytes) {
        newBytes.replace(1 << 20, 50000, testkit::randomBytes(50000, 22));
        newBytes.insert(2 << 20, testkit::randomBytes(100000, 23));
        store.add(newBytes);
        file = manifestOf("\\data\\world.pak", newBytes);
        target = dir.path() / "client" / "data" / "world.pak";
        fs::create_directories(target.parent_path());
    }

    UnpackResult assemble(std::vector<fs::path> seeds = {}, UnpackChecks checks = {}) {
        return assembleFile({file, file.md5, target, std::move(seeds), std::move(checks)}, store,
                            counts);
    }
    // The target as it was, and no file of the assembly left beside it.
    void expectTargetUntouched(const std::string& content) {
        EXPECT_EQ(TempDir::read(target), content);
        EXPECT_EQ(
            std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
            1);
    }

    TempDir dir;
    std::string oldBytes;
    std::string newBytes;
    MemoryStore store;
    ManifestFile file;
    fs::path target;
    AssemblyCounts counts;
};

TEST_F(ChunkAssemblyTest, OldFileGivesAllButTheChangedChunks) {
    dir.write("client/data/world.pak", oldBytes);
    EXPECT_EQ(assemble({target}), UnpackResult::Replaced);
    EXPECT_EQ(TempDir::read(target), newBytes);
    EXPECT_EQ(counts.chunksFetched + counts.chunksReused, file.chunks.size());
    // The changed bytes and at most a chunk on each side of each change are fetched.
    EXPECT_GE(counts.bytesReused + 150000 + 4 * kChunkMaxBytes, newBytes.size());
    EXPECT_LT(counts.chunksFetched, 10u);
    EXPECT_GT(counts.bytesFetched, 0u);
}

TEST_F(ChunkAssemblyTest, FileOfAnotherServerFetchesNothing) {
    const fs::path other = dir.write("server2/data/world.pak", newBytes);
    EXPECT_EQ(assemble({target, other}), UnpackResult::Replaced);
    EXPECT_EQ(TempDir::read(target), newBytes);
    EXPECT_EQ(store.fetches, 0);
    EXPECT_EQ(counts.bytesReused, newBytes.size());
}

TEST_F(ChunkAssemblyTest, FreshInstallFetchesEveryChunk) {
    EXPECT_EQ(assemble({target, dir.path() / "missing"}), UnpackResult::Replaced);
    EXPECT_EQ(TempDir::read(target), newBytes);
    EXPECT_EQ(counts.chunksFetched, file.chunks.size());
    EXPECT_EQ(counts.bytesReused, 0u);
}

TEST_F(ChunkAssemblyTest, EmptyFile) {
    file = manifestOf("\\empty", "");
    EXPECT_EQ(assemble(), UnpackResult::Replaced);
    EXPECT_EQ(TempDir::read(target), "");
}

TEST_F(ChunkAssemblyTest, RepeatedChunkIsFetchedOnce) {
    const std::string block = testkit::randomBytes(kChunkMaxBytes, 30);
    std::string bytes;
    for (int i = 0; i < 6; ++i) {
        bytes += std::string(kChunkMaxBytes, '\0') + block;
    }
    store.add(bytes);
    file = manifestOf("\\repeat", bytes);
    EXPECT_EQ(assemble(), UnpackResult::Replaced);
    EXPECT_EQ(TempDir::read(target), bytes);
    EXPECT_LT(store.fetches, static_cast<int>(file.chunks.size()) / 2);
}

TEST_F(ChunkAssemblyTest, SeedChangedSinceItWasCutIsFetchedInstead) {
    const fs::path other = dir.write("server2/data/world.pak", newBytes);
    UnpackChecks checks;
    bool changed = false;
    // Cut short in place after it was cut: its descriptor reads what is left.
    checks.cancelled = [&] {
        if (!changed) {
            changed = true;
            fs::resize_file(other, 10);
        }
        return false;
    };
    EXPECT_EQ(assemble({other}, checks), UnpackResult::Replaced);
    EXPECT_EQ(TempDir::read(target), newBytes);
    EXPECT_EQ(counts.chunksFetched, file.chunks.size());
}

TEST_F(ChunkAssemblyTest, CancelLeavesTheTarget) {
    dir.write("client/data/world.pak", oldBytes);
    int asked = 0;
    UnpackChecks checks;
    checks.cancelled = [&] { return ++asked > 3; };
    EXPECT_EQ(assemble({target}, checks), UnpackResult::Cancelled);
    expectTargetUntouched(oldBytes);
}

TEST_F(ChunkAssemblyTest, MayReplaceRefusedLeavesTheTarget) {
    dir.write("client/data/world.pak", oldBytes);
    UnpackChecks checks;
    checks.mayReplace = [] { return false; };
    EXPECT_EQ(assemble({target}, checks), UnpackResult::Cancelled);
    expectTargetUntouched(oldBytes);
}

TEST_F(ChunkAssemblyTest, MissingChunk) {
    dir.write("client/data/world.pak", oldBytes);
    store.stored.erase(file.chunks.back().sha256);
    EXPECT_THROW(assemble(), ChunkMissing);
    expectTargetUntouched(oldBytes);
}

TEST_F(ChunkAssemblyTest, CorruptChunk) {
    dir.write("client/data/world.pak", oldBytes);
    std::string& stored = store.stored[file.chunks[3].sha256];
    stored[stored.size() / 2] ^= 0x40;
    EXPECT_THROW(assemble(), ChunkCorrupt);
    expectTargetUntouched(oldBytes);
}

TEST_F(ChunkAssemblyTest, NotZstdData) {
    dir.write("client/data/world.pak", oldBytes);
    store.stored[file.chunks[0].sha256] = "<html>not found</html>";
    EXPECT_THROW(assemble(), ChunkCorrupt);
    expectTargetUntouched(oldBytes);
}

TEST_F(ChunkAssemblyTest, ChunkOfAnotherFileUnderThisName) {
    dir.write("client/data/world.pak", oldBytes);
    // Same size, other bytes: the decode succeeds and only the SHA-256 tells.
    const ChunkRef& chunk = file.chunks[2];
    store.stored[chunk.sha256] = compressChunk(testkit::randomBytes(chunk.size, 99));
    EXPECT_THROW(assemble(), ChunkCorrupt);
    expectTargetUntouched(oldBytes);
}

TEST_F(ChunkAssemblyTest, ManifestEntryOfAnotherFile) {
    dir.write("client/data/world.pak", oldBytes);
    // The manifest names the old file's chunks but the list's MD5 of the new content.
    store.add(oldBytes);
    ManifestFile other = manifestOf("\\data\\world.pak", oldBytes);
    other.md5 = file.md5;
    EXPECT_THROW(assembleFile({other, file.md5, target, {target}}, store, counts),
                 AssembledMismatch);
    expectTargetUntouched(oldBytes);
}

TEST_F(ChunkAssemblyTest, ManifestDigestDiffersFromTheList) {
    dir.write("client/data/world.pak", oldBytes);
    EXPECT_THROW(assembleFile({file, testkit::md5TextOf(oldBytes), target, {}}, store, counts),
                 ManifestUnusable);
    expectTargetUntouched(oldBytes);
    EXPECT_EQ(store.fetches, 0);
}

}  // namespace
}  // namespace corvane
