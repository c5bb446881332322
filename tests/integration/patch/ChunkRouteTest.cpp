// The launcher's chunk route against a published host on a loopback server: the manifest
// fetched and checked, chunks fetched from the store, and the failures that send a file back
// to its `.zip`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "patch/ChunkAssembly.h"
#include "patch/ChunkFetcher.h"
#include "patch/ChunkRouteError.h"
#include "patch/LocalCopy.h"
#include "patch/ManifestFetch.h"
#include "patch/StoreChunkSource.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/HttpRequests.h"
#include "platform/HttpSetup.h"
#include "publish/Publish.h"
#include "sign/Signer.h"
#include "testkit/Content.h"
#include "testkit/MemorySerials.h"
#include "testkit/TempDir.h"
#include "testkit/TestServer.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// Every test starts from a fresh publish: the constructor writes two client files, publishes them
// under `www` with a new key, and has the loopback server serve that folder. The tests fetch the
// manifest through one helper, which takes the publisher key to check against, and rebuild
// world.pak through the other, which reports into the shared `counts`. Failures are staged by
// deleting or replacing published files, or by overriding a route, before the request that should
// meet them.
class ChunkRouteTest : public testing::Test {
  protected:
    // The key has to be on disk before the publish runs, because the request names it by path
    // only.
    ChunkRouteTest() : key(SigningKey::generate()) {
        key.save(root.path() / "publisher.pem");
        root.write("client/data/world.pak", world);
        root.write("client/system/ravel.exe", "game program");
        // The release goes to `www/patchlist_1` and the chunks to `www/chunks` beside it, so the
        // whole of `www` has to be served.
        PublishRequest request{root.path() / "client", www() / "patchlist_1", {}, {}};
        request.keyFile = root.path() / "publisher.pem";
        PublishProgress quiet;
        executePlan(planPublish(request), quiet);
        server.serveDirectory("/", www());
    }
    fs::path www() const { return root.path() / "www"; }
    // With an empty key a missing signature is accepted; any other key has to match the signature
    // published beside the manifest.
    ChunkManifest fetchManifest(const std::string& publisherKey) {
        return fetchChunkManifest(http, server.url("/patchlist_1/patchlist.chunks"),
                                  "patchlist_1/patchlist.chunks", {publisherKey, serials});
    }
    // The manifest must list world.pak, since the lookup is dereferenced unchecked. The expected
    // MD5 comes from `world` itself, not from anything the host sent.
    UnpackResult assemble(const ChunkManifest& manifest, const fs::path& target,
                          std::vector<fs::path> seeds = {}) {
        const ManifestFile& file = *manifest.find("\\data\\world.pak");
        ChunkFetcher fetcher(
            std::make_unique<HttpRequests>(workerHttpOptions("test", ""), 8, steadyClock()),
            {server.url("/chunks/")}, steadyClock());
        StoreChunkSource source(fetcher);
        return assembleFile({file, testkit::md5TextOf(world), target, std::move(seeds)}, source,
                            counts);
    }

    // Declared first, so destroyed last: the server stops before the folder it serves goes.
    TempDir root;
    SigningKey key;
    // 3 << 20 is 3,145,728 bytes. It must be cut into at least five chunks, because a test below
    // removes chunks[4].
    const std::string world = testkit::randomBytes(3 << 20, 40);
    testkit::TestServer server;
    testkit::MemorySerials serials;
    Http http;
    // gtest builds a new fixture for each test, so these start afresh every time.
    AssemblyCounts counts;
};

TEST_F(ChunkRouteTest, FreshInstallFromTheHost) {
    const ChunkManifest manifest = fetchManifest(key.publicKeyHex());
    const fs::path target = root.path() / "player" / "world.pak";
    fs::create_directories(target.parent_path());
    // No seeds are passed, so the store is the only source. The result is Replaced even though no
    // file stood there before.
    EXPECT_EQ(assemble(manifest, target), UnpackResult::Replaced);
    EXPECT_EQ(TempDir::read(target), world);
    EXPECT_EQ(counts.chunksFetched, manifest.find("\\data\\world.pak")->chunks.size());
    EXPECT_GT(counts.bytesFetched, world.size());  // random bytes do not shrink
}

TEST_F(ChunkRouteTest, OldFileFetchesOnlyTheChange) {
    const ChunkManifest manifest = fetchManifest(key.publicKeyHex());
    std::string old = world;
    // Bytes 1,048,576 up to 1,068,576 give way to as many others, so everything after them keeps
    // its offset.
    old.replace(1 << 20, 20000, testkit::randomBytes(20000, 41));
    const fs::path target = root.write("player/world.pak", old);
    // The old file is both seed and target, so it has to stay readable until the new content is
    // complete.
    EXPECT_EQ(assemble(manifest, target, {target}), UnpackResult::Replaced);
    EXPECT_EQ(TempDir::read(target), world);
    // An upper bound, since the number of chunks touched depends on where their borders fall
    // around the change.
    EXPECT_LE(counts.chunksFetched, 3u);
}

TEST_F(ChunkRouteTest, FileOfAnotherServerIsCopiedWithoutAManifest) {
    root.write("server2/data/world.pak", world);
    const fs::path target = root.write("player/data/world.pak", "old");
    LocalFiles local{{root.path() / "server2"}, {}};
    const auto found = findLocalCopy("\\data\\world.pak", testkit::md5TextOf(world), local);
    // ASSERT rather than EXPECT, because the result is dereferenced next.
    ASSERT_TRUE(found);
    copyLocalFile(*found, target, testkit::md5TextOf(world));
    EXPECT_EQ(TempDir::read(target), world);
}

TEST_F(ChunkRouteTest, UnsignedBuildTakesTheManifestAsItComes) {
    fs::remove(www() / "patchlist_1" / "patchlist.chunks.sig");
    EXPECT_NO_THROW(fetchManifest(""));
}

TEST_F(ChunkRouteTest, ManifestsTheLauncherRefuses) {
    // Signed by another key.
    EXPECT_THROW(fetchManifest(SigningKey::generate().publicKeyHex()), ManifestUnusable);
    // Changed after signing.
    const fs::path file = fs::canonical(www() / "patchlist_1") / "patchlist.chunks";
    const std::string text = TempDir::read(file);
    fs::remove(file);
    // The write takes a path relative to `root`. The signature file is left alone and so still
    // belongs to the text without the "x".
    root.write(fs::relative(file, root.path()).string(), text + "x");
    EXPECT_THROW(fetchManifest(key.publicKeyHex()), ManifestUnusable);
    // With no key given, the signature cannot be the reason for this refusal.
    EXPECT_THROW(fetchManifest(""), ManifestUnusable) << "not a manifest";
    // None at all.
    fs::remove(file);
    EXPECT_THROW(fetchManifest(""), ManifestUnusable);
}

TEST_F(ChunkRouteTest, ChunkMissingFromTheHost) {
    // Fetched before the chunk is deleted, so the manifest still promises it.
    const ChunkManifest manifest = fetchManifest(key.publicKeyHex());
    const auto& chunk = manifest.find("\\data\\world.pak")->chunks[4];
    fs::remove(www() / "chunks" / chunkStorePath(chunk.sha256));
    const fs::path target = root.write("player/world.pak", "old");
    EXPECT_THROW(assemble(manifest, target), ChunkMissing);
    // Four chunks come before the missing one, yet nothing of them may show in the target.
    EXPECT_EQ(TempDir::read(target), "old");
}

TEST_F(ChunkRouteTest, BodyLargerThanAnyChunkIsRefused) {
    const ChunkManifest manifest = fetchManifest(key.publicKeyHex());
    const auto& chunk = manifest.find("\\data\\world.pak")->chunks[0];
    // This route takes precedence over the served folder for one chunk and answers with 1,048,576
    // bytes. The reply itself succeeds, hence ChunkCorrupt and not ChunkMissing.
    server.route("/chunks/" + chunkStorePath(chunk.sha256),
                 testkit::Reply{.body = std::string(1 << 20, 'x')});
    const fs::path target = root.write("player/world.pak", "old");
    EXPECT_THROW(assemble(manifest, target), ChunkCorrupt);
    EXPECT_EQ(TempDir::read(target), "old");
}

}  // namespace
}  // namespace corvane
