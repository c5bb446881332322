// Patch runs against a host that the publisher made, with its chunk store: files made from the
// old file, another server's folder or the store alone, and every failure of that route ending
// on the file's `.zip` with the right content.
#include <functional>

#include "PatchRunFixture.h"
#include "patch/ChunkCodec.h"
#include "patch/ChunkManifest.h"
#include "patch/KeptDownloads.h"
#include "patch/PartialAssemblies.h"
#include "publish/Publish.h"
#include "sign/Signer.h"

namespace corvane::patchtest {
namespace {

// Runs the patch worker against a really published folder and tells from the request targets and
// the player log which route each file took. A test publishes, then changes the client folder, the
// store or the manifest, runs the worker and checks the outcome. Publishing must come first,
// because the helpers that look up chunks read the manifest from the release folder on each call.
// Whatever the route, the client has to end with the same two files.
class PatchChunkRouteTest : public PatchRunTest {
  protected:
    PatchChunkRouteTest() {
        writeFile(published / "data" / "world.pak", world);
        writeFile(published / "system" / "ravel.exe", "game program");
    }
    // The old server folder is cleared first, so the release holds only what this publish made.
    // Without an argument no key file is named in the request.
    void publish(const fs::path& keyFile = {}) {
        fs::remove_all(serverFolder);
        PublishRequest request{published, serverFolder, {}, {}};
        request.keyFile = keyFile;
        PublishProgress quiet;
        executePlan(planPublish(request), quiet);
    }
    // canonical throws when the folder does not exist, so this works only after publish().
    fs::path release() const { return fs::canonical(serverFolder); }
    // The name comes from the manifest's SHA-256, not from the stored bytes, so a test can put
    // wrong content under a right name.
    fs::path chunkFile(const ChunkRef& chunk) const {
        return root.path() / "server" / "chunks" / chunkStorePath(chunk.sha256);
    }
    // Parses the file without checking a signature.
    ChunkManifest manifest() const {
        return parseChunkManifest(testkit::TempDir::read(release() / kChunkManifestName));
    }
    // Returned as a copy, since the manifest it is taken from is a temporary.
    std::vector<ChunkRef> worldChunks() const {
        return manifest().find("\\data\\world.pak")->chunks;
    }
    // Counts over all runs of the test so far, so a test with two runs has to subtract the earlier
    // count.
    std::size_t chunkRequests() const {
        const auto seen = targets();
        return static_cast<std::size_t>(std::count_if(seen.begin(), seen.end(), [](const auto& t) {
            return t.starts_with("/dist/chunks/");
        }));
    }
    std::size_t archiveRequests() const {
        const auto seen = targets();
        return static_cast<std::size_t>(std::count_if(
            seen.begin(), seen.end(), [](const auto& t) { return t.ends_with(".zip"); }));
    }
    // Both files must have needed an update, since the steps of both are required. Other steps may
    // come between them, and the order is not checked.
    void expectUpdated() {
        EXPECT_EQ(testkit::TempDir::read(clientFile("\\data\\world.pak")), world);
        EXPECT_EQ(testkit::TempDir::read(clientFile("\\system\\ravel.exe")), "game program");
        EXPECT_EQ(window.messageId.load(), 4);
        EXPECT_THAT(
            statusSteps(),
            testing::IsSupersetOf({"status Download : world.pak", "status Updating : world.pak",
                                   "status Download : ravel.exe", "status Updating : ravel.exe"}));
    }

    const fs::path published = root.path() / "published";
    const std::string world = testkit::randomBytes(1 << 20, 7);
};

TEST_F(PatchChunkRouteTest, FreshInstallComesFromTheStoreAlone) {
    publish();
    runWorker();
    expectUpdated();
    EXPECT_EQ(archiveRequests(), 0u);
    // The extra one is for ravel.exe, whose 12 bytes fit in a single chunk.
    EXPECT_EQ(chunkRequests(), worldChunks().size() + 1);
    EXPECT_THAT(playerLog.text(), testing::HasSubstr("2 made from chunks"));
}

TEST_F(PatchChunkRouteTest, BytesKeptOfTheArchiveGoWhenTheFileComesFromChunks) {
    publish();
    {
        // What a cut download of the `.zip` left in an earlier run.
        KeptDownloads kept(client, kDefaultKeptDownloadsLimit);
        const QueuedFile file{"\\data\\world.pak", md5TextOf(world)};
        const fs::path archive = root.path() / "cut.zip";
        writeFile(archive, std::string(40000, 'x'));
        // If nothing were kept, the check of the client folder at the end would pass without
        // proving anything.
        ASSERT_TRUE(kept.keep(file, "http://host/data/world.pak.zip", "\"e1\"", 90000, archive));
    }
    runWorker();
    expectUpdated();
    EXPECT_EQ(archiveRequests(), 0u);
    EXPECT_THAT(clientFiles(), testing::UnorderedElementsAre("data/world.pak", "system/ravel.exe"));
}

TEST_F(PatchChunkRouteTest, WhatACutAssemblyMadeIsNotFetchedAgain) {
    publish();
    const std::vector<ChunkRef> chunks = worldChunks();
    // The store lacks a chunk past the middle: the file takes its .zip from there, and what its
    // assembly had made by then stays.
    const std::size_t cut = chunks.size() * 2 / 3;
    // The division rounds down: of 10 chunks, `cut` would be 6, so chunks 0 to 5 can be made and
    // chunk 6 is missing. Its bytes are read before the removal so that the second run can have
    // them back.
    const std::string stored = testkit::TempDir::read(chunkFile(chunks[cut]));
    fs::remove(chunkFile(chunks[cut]));
    runWorker();
    expectUpdated();
    const fs::path partial = PartialAssemblies(client).pathOf("\\data\\world.pak");
    std::uint64_t before = 0;
    // The partial file should hold the chunks before the cut, unpacked and in order, so its size
    // is the sum of theirs.
    for (std::size_t at = 0; at < cut; ++at) {
        before += chunks[at].size;
    }
    ASSERT_EQ(fs::file_size(partial), before);

    // As if the run had been killed there: the file is missing, what was made is not.
    writeFile(chunkFile(chunks[cut]), stored);
    // The first run completed this file from its `.zip`; left in place, it would give the second
    // run nothing to do.
    fs::remove(clientFile("\\data\\world.pak"));
    const std::size_t asked = chunkRequests();
    runWorker();
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\data\\world.pak")), world);
    // Only the chunks from the cut on are asked for, 4 in the example of 10. ravel.exe is already
    // up to date and adds none.
    EXPECT_EQ(chunkRequests() - asked, chunks.size() - cut);
    EXPECT_FALSE(fs::exists(partial.parent_path())) << "nothing stays once the file is made";
}

TEST_F(PatchChunkRouteTest, OldFileFetchesOnlyWhatChanged) {
    std::string old = world;
    // Bytes 500,000 up to 503,000 change and the length stays the same, so the rest of the old
    // file can still supply its chunks.
    old.replace(500000, 3000, testkit::randomBytes(3000, 8));
    writeClientFile("\\data\\world.pak", old);
    publish();
    runWorker();
    expectUpdated();
    EXPECT_EQ(archiveRequests(), 0u);
    EXPECT_LE(chunkRequests(), 3u + 1u) << "the changed chunks, and the program's";
}

TEST_F(PatchChunkRouteTest, AnotherServersFileIsCopiedWithoutAnyStore) {
    writeFile(root.path() / "server2" / "data" / "world.pak", world);
    window.others = {root.path() / "server2"};
    publish();
    // Without a manifest the chunk route is closed to both files. world.pak has a local copy to
    // come from, while ravel.exe has none and takes its `.zip`.
    fs::remove(release() / kChunkManifestName);
    runWorker();
    expectUpdated();
    EXPECT_EQ(archiveRequests(), 1u) << "the program's alone";
    EXPECT_THAT(playerLog.text(), testing::HasSubstr("1 copied from local files"));
}

TEST_F(PatchChunkRouteTest, EveryFailureOfTheRouteEndsOnTheArchive) {
    const SigningKey key = SigningKey::generate();
    key.save(root.path() / "publisher.pem");
    struct Failure {
        std::string what;
        std::function<void()> fault;
        std::string logged;
    };
    // The faults are functions because each must act on the release that its own turn publishes.
    // `logged` is text that the run has to add to the player log.
    const std::vector<Failure> failures{
        {"no manifest", [&] { fs::remove(release() / kChunkManifestName); }, "no chunk manifest"},
        {"a manifest its signature refuses",
         [&] {
             const fs::path file = release() / kChunkManifestName;
             // One more newline changes the signed bytes while the signature stays as it was.
             writeFile(file, testkit::TempDir::read(file) + "\n");
         },
         "chunk manifest refused"},
        {"a missing chunk", [&] { fs::remove(chunkFile(worldChunks()[3])); }, "HTTP status 404"},
        {"a damaged chunk",
         [&] {
             const fs::path file = chunkFile(worldChunks()[3]);
             std::string stored = testkit::TempDir::read(file);
             // Flipping bits in the middle byte alters the content but keeps the stored length.
             stored[stored.size() / 2] ^= 0x55;
             writeFile(file, stored);
         },
         "ChunkCorrupt"},
        {"another file's chunk under its name",
         [&] {
             // This chunk unpacks properly and to the listed size, so only its digest gives it
             // away.
             writeFile(chunkFile(worldChunks()[3]),
                       compressChunk(testkit::randomBytes(worldChunks()[3].size, 9)));
         },
         "another SHA-256"},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.what);
        // An empty client has no old file to take chunks from, so the faulty chunk is sure to be
        // needed.
        fs::remove_all(client);
        fs::create_directories(client);
        // Clears the store along with the release, so a chunk damaged in one turn cannot reach the
        // next.
        fs::remove_all(root.path() / "server");
        settings.publisherKey = key.publicKeyHex();
        publish(root.path() / "publisher.pem");
        failure.fault();
        // The request list and the log both grow over the turns, so their lengths are noted here
        // and only what follows is searched. Otherwise a `.zip` request from an earlier turn would
        // satisfy a later one.
        const std::size_t before = server.requests().size();
        const std::size_t logged = playerLog.text().size();
        runWorker();
        expectUpdated();
        const auto seen = server.requests();
        EXPECT_TRUE(std::any_of(
            seen.begin() + static_cast<long>(before), seen.end(),
            [](const auto& request) { return request.target.ends_with("/data/world.pak.zip"); }));
        EXPECT_THAT(playerLog.text().substr(logged), testing::HasSubstr(failure.logged));
        // Drops this turn's status steps, which would otherwise let the next turn's
        // expectUpdated() pass on old entries.
        window.log.clear();
    }
}

}  // namespace
}  // namespace corvane::patchtest
