// The chunk store that publishing fills beside the server folders: what a release's manifest
// names, what a re-publish adds, what the collection removes, and the signature of the manifest.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "patch/ChunkCodec.h"
#include "patch/ChunkManifest.h"
#include "platform/DetachedSignature.h"
#include "platform/Ed25519.h"
#include "publish/ChunkCollection.h"
#include "publish/ChunkStore.h"
#include "publish/Publish.h"
#include "publish/ReleaseChunks.h"
#include "sign/Signer.h"
#include "testkit/Content.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// Every test starts from a fresh root whose client folder holds a tiny, a large and an empty file.
// Nothing exists under www until a test publishes, so assertions about the store see that test's
// own publishes alone.
class ChunkStoreTest : public testing::Test {
  protected:
    ChunkStoreTest() {
        root.write("client/system/ravel.exe", "game program");
        root.write("client/data/world.pak", world);
        root.write("client/data/empty.txt", "");
    }

    // Builds a plan without executing it, so a test can count chunks first and publish later. An
    // empty keyFile asks for an unsigned release.
    PublishPlan plan(const std::string& server = "patchlist_1", fs::path keyFile = {},
                     std::size_t keep = kDefaultKeptReleases) const {
        PublishRequest request{root.path() / "client", www() / server, {}, {}};
        request.keyFile = std::move(keyFile);
        request.keep = keep;
        return planPublish(request);
    }
    void publish(const std::string& server = "patchlist_1", fs::path keyFile = {},
                 std::size_t keep = kDefaultKeptReleases) const {
        PublishProgress quiet;
        executePlan(plan(server, std::move(keyFile), keep), quiet);
    }
    fs::path www() const { return root.path() / "www"; }
    ChunkManifest manifest(const fs::path& release) const {
        return parseChunkManifest(TempDir::read(release / kChunkManifestName));
    }
    // Collects the chunk names actually on disk, whatever subfolders they lie in. The store must
    // exist: the directory iterator throws on a missing folder, so this is called after a publish.
    std::set<std::string> storedChunks() const {
        std::set<std::string> names;
        for (const auto& item : fs::recursive_directory_iterator(www() / "chunks")) {
            if (item.path().extension() == ".zst") {
                names.insert(item.path().stem().string());
            }
        }
        return names;
    }
    // A set, because a chunk shared by several files, or repeated within one, is stored once. Its
    // size can therefore be compared directly with the number of stored chunks.
    static std::set<std::string> namedBy(const ChunkManifest& manifest) {
        std::set<std::string> names;
        for (const ManifestFile& file : manifest.files) {
            for (const ChunkRef& chunk : file.chunks) {
                names.insert(chunk.sha256);
            }
        }
        return names;
    }
    // Every chunk a manifest names is in the store and holds what its name says.
    void expectStoreHolds(const ChunkManifest& named) const {
        const ChunkStore store(www() / "chunks");
        for (const ManifestFile& file : named.files) {
            std::string bytes;
            for (const ChunkRef& chunk : file.chunks) {
                // Joining the chunks in manifest order rebuilds the file, so the digests below
                // also fail if the order is wrong or a chunk is left out.
                bytes += decompressChunk(TempDir::read(store.pathOf(chunk.sha256)), chunk.size);
            }
            EXPECT_EQ(testkit::md5TextOf(bytes), file.md5) << file.path;
            EXPECT_EQ(sha256Hex(bytes), file.sha256) << file.path;
        }
    }

    TempDir root;
    // 2 << 20 is 2 MiB, enough for the world file to be cut into more than ten chunks. Members are
    // initialised before the constructor body runs, so the constructor can already write it out.
    const std::string world = testkit::randomBytes(2 << 20, 8);
};

TEST_F(ChunkStoreTest, ManifestNamesEveryFileOfTheListWithItsChunks) {
    publish();
    const ChunkManifest named = manifest(www() / "patchlist_1");
    ASSERT_EQ(named.files.size(), 3u);
    const std::string list = TempDir::read(www() / "patchlist_1" / "patchlist.patchl");
    for (const ManifestFile& file : named.files) {
        EXPECT_NE(list.find(file.path + ";" + file.md5 + "\r\n"), std::string::npos) << file.path;
    }
    // An empty file is still listed but needs no chunk. expectStoreHolds then compares its digests
    // with those of an empty string.
    EXPECT_EQ(named.find("\\data\\empty.txt")->chunks.size(), 0u);
    EXPECT_GT(named.find("\\data\\world.pak")->chunks.size(), 10u);
    expectStoreHolds(named);
    // Equality works both ways: no named chunk is missing, and no stray one was stored.
    EXPECT_EQ(storedChunks(), namedBy(named));
}

TEST_F(ChunkStoreTest, ServerFoldersShareOneStore) {
    publish("patchlist_1");
    const std::set<std::string> afterFirst = storedChunks();
    root.write("client/data/realm.txt", "realm=Brightvale");
    publish("patchlist_2");
    // The second folder publishes the same three files plus one short text, so just the chunk of
    // that text is new.
    EXPECT_EQ(storedChunks().size(), afterFirst.size() + 1);
}

TEST_F(ChunkStoreTest, RepublishAddsOnlyTheChunksOfTheChangeAndRewritesNone) {
    publish();
    const fs::path store = www() / "chunks";
    const ChunkManifest first = manifest(www() / "patchlist_1");
    // The last chunk lies near the 2 MiB end, far past the bytes changed below, so the second
    // release should name it again.
    const ChunkRef kept = first.find("\\data\\world.pak")->chunks.back();
    struct stat before {};
    ::stat(ChunkStore(store).pathOf(kept.sha256).c_str(), &before);

    std::string changed = world;
    // Overwrites 30000 bytes starting at 1 MiB. The length stays 2 MiB, so nothing after the
    // change moves.
    changed.replace(1 << 20, 30000, testkit::randomBytes(30000, 9));
    root.write("client/data/world.pak", changed);
    ChunkStats stats;
    // Passing false counts without storing. This must run before the second publish, while the
    // chunks of the change are still absent, because its count is the prediction checked
    // afterwards.
    chunkRelease(plan(), ChunkStore(store), false, stats);
    EXPECT_EQ(stats.filesCut, 1u);
    EXPECT_EQ(stats.filesKept, 2u);
    EXPECT_LE(stats.newChunks, 3u);
    EXPECT_GE(stats.newChunks, 1u);
    EXPECT_EQ(storedChunks(), namedBy(first)) << "counting writes nothing";

    publish();
    const ChunkManifest second = manifest(www() / "patchlist_1");
    expectStoreHolds(second);
    // Publishing removes no chunk, even one that the new release no longer names, so the store
    // grows by exactly the predicted number.
    EXPECT_EQ(storedChunks().size(), namedBy(first).size() + stats.newChunks);
    struct stat after {};
    ::stat(ChunkStore(store).pathOf(kept.sha256).c_str(), &after);
    // An unchanged inode rules out a replacement file, and an unchanged modification time rules
    // out a rewrite in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(ChunkStoreTest, DryRunTellsWhatTheStoreWouldGainAndWritesNothing) {
    ChunkStats stats;
    const ChunkManifest planned = chunkRelease(plan(), ChunkStore(www() / "chunks"), false, stats);
    // With no store yet, every distinct chunk counts as new.
    EXPECT_EQ(stats.newChunks, namedBy(planned).size());
    const std::string text = describeStoreAdditions(plan());
    EXPECT_NE(text.find(": " + std::to_string(stats.newChunks) + " new chunks ("),
              std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(www()));
}

TEST_F(ChunkStoreTest, AChunkLostFromTheStoreIsStoredAgainByTheNextPublish) {
    publish();
    const ChunkRef lost = manifest(www() / "patchlist_1").find("\\data\\world.pak")->chunks[0];
    fs::remove(ChunkStore(www() / "chunks").pathOf(lost.sha256));
    // Changes a different file, so that a new release is due while world.pak stays as it was. The
    // lost chunk must come back even though its file did not change.
    root.write("client/system/ravel.exe", "game program 2");
    publish();
    EXPECT_TRUE(ChunkStore(www() / "chunks").has(lost.sha256));
}

TEST_F(ChunkStoreTest, CollectionKeepsEveryChunkOfTheLiveAndKeptReleases) {
    publish();
    const std::set<std::string> firstChunks = namedBy(manifest(www() / "patchlist_1"));
    root.write("client/data/world.pak", testkit::randomBytes(1 << 20, 10));
    publish();
    root.write("client/data/world.pak", testkit::randomBytes(1 << 20, 11));
    // Keeping two leaves the second and third releases, so the chunks of the first world.pak
    // become collectable.
    publish("patchlist_1", {}, 2);
    publish("patchlist_2");  // another server folder, its own releases

    // Three releases of server 1 were made; two are kept, so the first is not.
    std::set<std::string> needed;
    for (const auto& item : fs::directory_iterator(www() / "patchlist_1.releases")) {
        // Entries without a manifest, such as the lock file, are not releases and are skipped.
        if (fs::exists(item.path() / kChunkManifestName)) {
            const auto names = namedBy(manifest(item.path()));
            needed.insert(names.begin(), names.end());
        }
    }
    const auto second = namedBy(manifest(www() / "patchlist_2"));
    needed.insert(second.begin(), second.end());
    // Guards the test itself: if the kept releases still needed all the first one's chunks, the
    // collection would have nothing to remove. std::includes needs sorted ranges, which sets give.
    ASSERT_FALSE(
        std::includes(needed.begin(), needed.end(), firstChunks.begin(), firstChunks.end()));

    // The dry run must report what it would remove and leave the store larger than needed. The
    // real run below has to remove the same number.
    const CollectionResult dry = collectChunks(www(), true);
    EXPECT_GT(dry.removed, 0u);
    EXPECT_GT(storedChunks().size(), needed.size());

    const CollectionResult result = collectChunks(www(), false);
    EXPECT_EQ(result.removed, dry.removed);
    // Two kept releases of patchlist_1 and one of patchlist_2.
    EXPECT_EQ(result.releases, 3u);
    EXPECT_EQ(storedChunks(), needed);
    expectStoreHolds(manifest(www() / "patchlist_1"));
    EXPECT_EQ(collectChunks(www(), false).removed, 0u);
}

TEST_F(ChunkStoreTest, CollectionWaitsForNoPublishAndReadsEveryManifest) {
    publish();
    {
        // Held in its own scope so that the lock is gone before the damaged manifest is tried.
        // Otherwise the second collection could throw because of the lock and prove nothing about
        // manifests.
        const UniqueFd publishing = ChunkStore(www() / "chunks").lockForPublish();
        EXPECT_THROW(collectChunks(www(), false), PublishError);
    }
    // The server folder is a link, and resolving it gives the name of the release folder that the
    // write below has to spell out.
    const fs::path release = fs::canonical(www() / "patchlist_1");
    fs::remove(release / kChunkManifestName);
    root.write("www/patchlist_1.releases/" + release.filename().string() + "/" + kChunkManifestName,
               "corvane-chunk-manifest 1\ntruncated");
    const std::size_t stored = storedChunks().size();
    // Chunks named by a manifest that cannot be read would look unused, so the collection must
    // give up before it removes anything.
    EXPECT_THROW(collectChunks(www(), false), PublishError);
    EXPECT_EQ(storedChunks().size(), stored);
}

TEST_F(ChunkStoreTest, WithAKeyTheManifestIsSignedLikeTheList) {
    const SigningKey key = SigningKey::generate();
    const fs::path keyFile = root.path() / "publisher.pem";
    key.save(keyFile);
    publish("patchlist_3", keyFile);
    const fs::path live = www() / "patchlist_3";
    const std::string text = TempDir::read(live / kChunkManifestName);
    const std::string signature = TempDir::read(live / "patchlist.chunks.sig");
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // The signed name includes the server folder, and the final 0 is the serial accepted so far.
    // The serial returned here becomes the floor for the next release.
    const std::uint64_t serial = verifyDetachedSignature(
        signature, text, {key.publicKeyHex(), "patchlist_3/patchlist.chunks", now, 0});
    EXPECT_THROW(
        verifyDetachedSignature(signature, text + "x",
                                {key.publicKeyHex(), "patchlist_3/patchlist.chunks", now, 0}),
        SignatureRefused);

    // Without a change the live release would stay and no new signature would be made.
    root.write("client/data/empty.txt", "not empty");
    publish("patchlist_3", keyFile);
    EXPECT_GT(
        verifyDetachedSignature(TempDir::read(live / "patchlist.chunks.sig"),
                                TempDir::read(live / kChunkManifestName),
                                {key.publicKeyHex(), "patchlist_3/patchlist.chunks", now, serial}),
        serial);
}

}  // namespace
}  // namespace corvane
