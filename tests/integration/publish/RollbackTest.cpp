// corvane-publish rollback: a kept release made live again under a list signature that a
// launcher which took the newer list accepts, and the mistakes it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "patch/ReleaseFile.h"
#include "platform/DetachedSignature.h"
#include "platform/Http.h"
#include "platform/SignedText.h"
#include "publish/Publish.h"
#include "publish/Rollback.h"
#include "testkit/Content.h"
#include "testkit/MemorySerials.h"
#include "testkit/TempDir.h"
#include "testkit/TestServer.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

class RollbackTest : public testing::Test {
  protected:
    RollbackTest()
        : client(root.path() / "client"), serverFolder(root.path() / "www" / "patchlist_1") {
        root.write("client/system/ravel.exe", "game program");
        key.save(keyFile);
        server.serveDirectory("/", root.path() / "www");
    }

    // Publishes the client with the realm file holding `realm`; returns the release number.
    long publishRealm(const std::string& realm) {
        root.write("client/data/realm.txt", realm);
        PublishRequest request{client, serverFolder, {}, {}};
        request.keyFile = keyFile;
        PublishProgress quiet;
        return ReleaseStore::releaseNumber(executePlan(planPublish(request), quiet).release);
    }
    RollbackResult rollBackTo(std::optional<long> release, bool withKey = true) {
        PublishProgress quiet;
        return rollBack({serverFolder, release, withKey ? keyFile : fs::path()}, quiet);
    }
    // The list as a keyed launcher takes it: fetched with its signature, refused below the
    // serial it accepted last.
    std::string launcherFetch() {
        Http http;
        return getSignedText(http, server.url("/patchlist_1/patchlist.patchl"),
                             "patchlist_1/patchlist.patchl", {key.publicKeyHex(), serials});
    }
    std::string releaseFile() const { return TempDir::read(serverFolder / kReleaseFileName); }
    std::string liveRealm() const {
        return testkit::unbzip2Of(TempDir::read(serverFolder / "data/realm.txt.zip"));
    }

    TempDir root;
    fs::path client;
    fs::path serverFolder;
    SigningKey key = SigningKey::generate();
    fs::path keyFile = root.path() / "publisher.pem";
    testkit::TestServer server;
    testkit::MemorySerials serials;
};

TEST_F(RollbackTest, LauncherThatTookTheNewerListTakesTheRestoredOne) {
    const long first = publishRealm("realm=Aldoria");
    EXPECT_EQ(releaseFile(), releaseAddress("patchlist_1", first) + "\n");
    const std::string firstList = launcherFetch();
    const std::string firstSignature = TempDir::read(serverFolder / "patchlist.patchl.sig");
    publishRealm("realm=Brightvale");
    EXPECT_NE(launcherFetch(), firstList);

    const RollbackResult result = rollBackTo(std::nullopt);

    EXPECT_EQ(result.restored, first);
    // The restored files under a new release number, which its release file names.
    EXPECT_EQ(releaseFile(),
              releaseAddress("patchlist_1", ReleaseStore::releaseNumber(result.release)) + "\n");
    EXPECT_EQ(TempDir::read(result.release.parent_path() / std::to_string(first) / "release.txt"),
              releaseAddress("patchlist_1", first) + "\n");
    EXPECT_EQ(launcherFetch(), firstList) << "the launcher took the restored list";
    EXPECT_EQ(liveRealm(), "realm=Aldoria");
    EXPECT_EQ(serials.highestAcceptedSerial("patchlist_1/patchlist.patchl"), result.serial);
    // Pointing the link back by hand serves the old signature, which that launcher refuses.
    root.write("www/patchlist_1/patchlist.patchl.sig", firstSignature);
    EXPECT_THROW(launcherFetch(), SignatureRefused);
}

TEST_F(RollbackTest, NamedReleaseAndANewerOneAgain) {
    const long first = publishRealm("realm=Aldoria");
    const long second = publishRealm("realm=Brightvale");
    publishRealm("realm=Cindervos");
    launcherFetch();

    EXPECT_EQ(rollBackTo(first).restored, first);
    EXPECT_EQ(liveRealm(), "realm=Aldoria");
    launcherFetch();
    EXPECT_EQ(rollBackTo(second).restored, second);
    EXPECT_EQ(liveRealm(), "realm=Brightvale");
    launcherFetch();
    // A publish after a rollback builds on the restored release.
    publishRealm("realm=Dunmere");
    EXPECT_EQ(liveRealm(), "realm=Dunmere");
    launcherFetch();
}

TEST_F(RollbackTest, MistakesLeaveTheLiveReleaseAsItIs) {
    const long first = publishRealm("realm=Aldoria");
    const long second = publishRealm("realm=Brightvale");
    const fs::path live = fs::canonical(serverFolder);
    PublishProgress quiet;
    for (const auto& [what, request] :
         {std::pair{"the live one", RollbackRequest{serverFolder, second, keyFile}},
          std::pair{"not kept", RollbackRequest{serverFolder, 99, keyFile}},
          std::pair{"signed, but no key", RollbackRequest{serverFolder, first, {}}},
          std::pair{"no such key", RollbackRequest{serverFolder, first, root.path() / "none"}},
          std::pair{"no releases",
                    RollbackRequest{root.path() / "www/patchlist_2", {}, keyFile}}}) {
        SCOPED_TRACE(what);
        EXPECT_THROW(rollBack(request, quiet), PublishError);
        EXPECT_EQ(fs::canonical(serverFolder), live);
    }
}

}  // namespace
}  // namespace corvane
