// corvane-host check of the chunk manifests and the store.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/ChunkManifestCheck.h"
#include "patch/ChunkCodec.h"
#include "patch/ChunkManifest.h"
#include "publish/ChunkStore.h"
#include "publish/Publish.h"
#include "testkit/Content.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// Each test gets its own published release of two files, damages one part of it and counts the
// findings.
class ChunkCheckTest : public testing::Test {
  protected:
    // The manifest is parsed once, before a test changes anything, so worldChunk and storedAt
    // still name the published chunks after the file on disk has been rewritten.
    ChunkCheckTest() {
        root.write("client/system/ravel.exe", "game program");
        root.write("client/data/world.pak", testkit::randomBytes(1 << 20, 3));
        publishClientTree(root.path() / "client", www() / "patchlist_1", {});
        manifest = parseChunkManifest(TempDir::read(www() / "patchlist_1" / kChunkManifestName));
    }
    fs::path www() const { return root.path() / "www"; }
    std::vector<HostFinding> check(bool deep) const {
        return checkChunkManifest(www() / "patchlist_1", "patchlist_1", www() / "chunks", deep);
    }
    // Throws if the file was cut into fewer chunks than index + 1, so world.pak must stay large
    // enough for index 2.
    const ChunkRef& worldChunk(std::size_t index) const {
        return manifest.find("\\data\\world.pak")->chunks.at(index);
    }
    fs::path storedAt(const ChunkRef& chunk) const {
        return ChunkStore(www() / "chunks").pathOf(chunk.sha256);
    }
    // Changes the text on disk and leaves the parsed manifest member as it was. The old file is
    // removed first, so the new text goes into a new file.
    void rewriteManifest(const std::function<void(std::string&)>& change) const {
        const fs::path file = www() / "patchlist_1" / kChunkManifestName;
        std::string text = TempDir::read(file);
        change(text);
        fs::remove(file);
        root.write("www/patchlist_1/" + std::string(kChunkManifestName), text);
    }

    TempDir root;
    ChunkManifest manifest;
};

// Joins the findings into one text, so that a failed comparison shows what was found; no findings
// give an empty text.
std::string texts(const std::vector<HostFinding>& findings) {
    std::string all;
    for (const HostFinding& finding : findings) {
        all += findingText(finding) + "\n";
    }
    return all;
}

TEST_F(ChunkCheckTest, PublishedReleaseIsSoundDeeply) {
    EXPECT_EQ(texts(check(true)), "");
}

// A missing file shows without reading any chunk, and the deep check must not report it a second
// time.
TEST_F(ChunkCheckTest, MissingChunkIsFoundWithoutDeep) {
    fs::remove(storedAt(worldChunk(2)));
    const auto findings = check(false);
    ASSERT_EQ(findings.size(), 1u) << texts(findings);
    EXPECT_EQ(findings[0].path, "chunks/" + chunkStorePath(worldChunk(2).sha256));
    EXPECT_EQ(check(true).size(), 1u);
}

// Both kinds of damage leave a file under the right name, so the shallow check has nothing to
// report.
TEST_F(ChunkCheckTest, CorruptChunkIsFoundOnlyDeeply) {
    const ChunkRef& chunk = worldChunk(1);
    fs::remove(storedAt(chunk));
    // The replacement is properly compressed and of the chunk's own size, so its hash alone gives
    // it away. root.write takes a path below the root, hence fs::relative.
    root.write(fs::relative(storedAt(chunk), root.path()).string(),
               compressChunk(testkit::randomBytes(chunk.size, 77)));
    EXPECT_EQ(texts(check(false)), "");
    const auto findings = check(true);
    ASSERT_EQ(findings.size(), 1u) << texts(findings);
    EXPECT_NE(findings[0].message.find("another SHA-256"), std::string::npos);

    // These bytes are no compressed chunk at all; that too must end as one finding, not as an
    // exception out of the check.
    fs::remove(storedAt(chunk));
    root.write(fs::relative(storedAt(chunk), root.path()).string(), "garbage");
    EXPECT_EQ(check(true).size(), 1u);
}

TEST_F(ChunkCheckTest, ManifestThatDisagreesWithTheList) {
    rewriteManifest([&](std::string& text) {
        const ManifestFile* file = manifest.find("\\system\\ravel.exe");
        // One 32-digit digest replaces another, so the manifest keeps its form and differs from
        // the list in a single file.
        text.replace(text.find(file->md5), 32, testkit::md5TextOf("other"));
    });
    auto findings = check(false);
    ASSERT_EQ(findings.size(), 1u) << texts(findings);
    EXPECT_NE(findings[0].message.find("the list"), std::string::npos);

    // Well formed but without files, while the list names two: two findings.
    rewriteManifest([](std::string& text) { text = "corvane-chunk-manifest 1\nend 0\n"; });
    findings = check(false);
    EXPECT_EQ(findings.size(), 2u) << texts(findings);

    // A manifest that cannot be parsed is one finding, not one for each file of the list.
    rewriteManifest([](std::string& text) { text = "not a manifest"; });
    EXPECT_EQ(check(false).size(), 1u);
}

// A release without a chunk manifest is allowed, so even the deep check stays silent.
TEST_F(ChunkCheckTest, FolderWithoutManifestHasNothingToCheck) {
    fs::remove(www() / "patchlist_1" / kChunkManifestName);
    EXPECT_TRUE(check(true).empty());
}

}  // namespace
}  // namespace corvane
