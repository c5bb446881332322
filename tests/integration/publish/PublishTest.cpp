// corvane-publish on real folders: what a release holds, what a re-publish redoes, and that a
// publish that fails its checks leaves the live folder as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "publish/Publish.h"
#include "testkit/Content.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::md5TextOf;
using testkit::TempDir;

class PublishTest : public testing::Test {
  protected:
    PublishTest()
        : client(root.path() / "client"), serverFolder(root.path() / "www" / "patchlist_1") {
        root.write("client/system/ravel.exe", "game program");
        root.write("client/data/realm.txt", "realm=Aldoria");
        root.write("client/data/maps/world.map", std::string(200000, 'w'));
    }

    PublishResult publish(std::vector<std::string> critical = {},
                          std::vector<std::string> normal = {}) {
        PublishProgress quiet;
        return executePlan(planPublish(PublishRequest{client, serverFolder, std::move(critical),
                                                      std::move(normal)}),
                           quiet);
    }
    std::string list() const { return TempDir::read(serverFolder / "patchlist.patchl"); }
    fs::path archive(const std::string& relative) const {
        return serverFolder / (relative + ".zip");
    }
    fs::path liveRelease() const { return fs::canonical(serverFolder); }
    std::vector<std::string> releases() const {
        std::vector<std::string> names;
        for (const auto& item :
             fs::directory_iterator(root.path() / "www" / "patchlist_1.releases")) {
            names.push_back(item.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static ino_t inodeOf(const fs::path& file) {
        struct stat status {};
        return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
    }

    TempDir root;
    fs::path client;
    fs::path serverFolder;
};

TEST_F(PublishTest, ReleaseHoldsTheListAndOneBzip2StreamPerFile) {
    const PublishResult result = publish({"system/ravel.exe"});

    EXPECT_EQ(result.files, 3u);
    EXPECT_TRUE(fs::is_symlink(serverFolder));
    EXPECT_EQ(list(), "[CRITICAL]\r\n\\system\\ravel.exe;" + md5TextOf("game program") +
                          "\r\n[NORMAL]\r\n\\data\\maps\\world.map;" +
                          md5TextOf(std::string(200000, 'w')) + "\r\n\\data\\realm.txt;" +
                          md5TextOf("realm=Aldoria") + "\r\n");
    for (const char* file : {"system/ravel.exe", "data/realm.txt", "data/maps/world.map"}) {
        EXPECT_EQ(testkit::unbzip2Of(TempDir::read(archive(file))), TempDir::read(client / file))
            << file;
    }
}

TEST_F(PublishTest, RepublishCompressesOnlyTheChangedFileAndKeepsTheOthersArchives) {
    publish();
    const ino_t mapBefore = inodeOf(archive("data/maps/world.map"));
    const fs::path first = liveRelease();
    root.write("client/data/realm.txt", "realm=Brightvale");

    const PublishResult result = publish();

    EXPECT_EQ(result.compressed, 1u);
    EXPECT_NE(liveRelease(), first);
    EXPECT_EQ(inodeOf(archive("data/maps/world.map")), mapBefore);
    EXPECT_EQ(testkit::unbzip2Of(TempDir::read(archive("data/realm.txt"))), "realm=Brightvale");
    EXPECT_NE(list().find("\\data\\realm.txt;" + md5TextOf("realm=Brightvale")), std::string::npos);
}

// Same size, other content: the modification time alone tells it changed.
TEST_F(PublishTest, ChangeThatKeepsTheSizeIsSeenByItsModificationTime) {
    publish();
    const auto before = fs::last_write_time(client / "data/realm.txt");
    root.write("client/data/realm.txt", "realm=Cindervos");
    fs::last_write_time(client / "data/realm.txt", before + std::chrono::seconds(1));

    EXPECT_EQ(publish().compressed, 1u);
    EXPECT_EQ(testkit::unbzip2Of(TempDir::read(archive("data/realm.txt"))), "realm=Cindervos");
}

TEST_F(PublishTest, RemovedFileLeavesTheNewReleaseAndThePreviousReleaseIsKeptForOnePublish) {
    publish();
    const fs::path first = liveRelease();
    fs::remove(client / "data/realm.txt");

    publish();
    EXPECT_FALSE(fs::exists(archive("data/realm.txt")));
    EXPECT_EQ(list().find("realm.txt"), std::string::npos);
    EXPECT_TRUE(fs::exists(first / "data/realm.txt.zip")) << "the replaced release is kept";

    publish();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(releases().size(), 3u) << "the lock file, the live release and the one before";
}

TEST_F(PublishTest, FailedChecksLeaveTheLiveFolderUntouched) {
    publish({"system/ravel.exe"});
    const fs::path live = liveRelease();
    const std::string liveList = list();
    const auto before = releases();
    root.write("client/data/realm.txt", "realm=changed");

    EXPECT_THROW(publish({"system/ravle.exe"}), PublishError);
    EXPECT_THROW(publish({}, {"data/realm.txt"}), PublishError) << "not a critical file";
    root.write("client/data/bad;name.txt", "x");
    EXPECT_THROW(publish(), PublishError);
    fs::remove(client / "data/bad;name.txt");
    // Listable, but as a critical entry the launcher would cut the list at it: the release's
    // own check refuses it.
    root.write("client/data/[NORMAL].txt", "x");
    EXPECT_THROW(publish({"data/[NORMAL].txt"}), PublishError);

    EXPECT_EQ(liveRelease(), live);
    EXPECT_EQ(list(), liveList);
    EXPECT_EQ(releases(), before);
}

TEST_F(PublishTest, CriticalFilesAreRememberedUntilMadeNormal) {
    publish({"system/ravel.exe", "data\\realm.txt"});
    const std::string critical = "[CRITICAL]\r\n\\system\\ravel.exe;" + md5TextOf("game program") +
                                 "\r\n\\data\\realm.txt;" + md5TextOf("realm=Aldoria") +
                                 "\r\n[NORMAL]\r\n";

    publish();
    EXPECT_EQ(list().rfind(critical, 0), 0u) << list();

    publish({}, {"/system/ravel.exe"});
    EXPECT_EQ(list().rfind("[CRITICAL]\r\n\\data\\realm.txt;", 0), 0u) << list();
    EXPECT_NE(list().find("[NORMAL]\r\n\\data\\maps\\world.map;"), std::string::npos);
    EXPECT_NE(list().find("\\system\\ravel.exe;"), std::string::npos);

    fs::remove(client / "data/realm.txt");
    EXPECT_THROW(publish(), PublishError) << "a remembered critical file went missing";
}

TEST_F(PublishTest, PlainServerFolderOfAnEarlierPublishIsReplacedByALink) {
    root.write("www/patchlist_1/patchlist.patchl", "[CRITICAL]\r\n[NORMAL]\r\n");

    publish();

    EXPECT_TRUE(fs::is_symlink(serverFolder));
    EXPECT_NE(list().find("world.map"), std::string::npos);
    EXPECT_EQ(
        TempDir::read(root.path() / "www/patchlist_1.releases/replaced-folder/patchlist.patchl"),
        "[CRITICAL]\r\n[NORMAL]\r\n");
}

TEST_F(PublishTest, DryRunPlanNamesEveryChangeAndWritesNothing) {
    publish({"system/ravel.exe"});
    const auto before = releases();
    root.write("client/data/new.pak", "new");
    root.write("client/data/realm.txt", "realm=changed");
    fs::remove(client / "data/maps/world.map");

    const PublishPlan plan =
        planPublish(PublishRequest{client, serverFolder, {"data/new.pak"}, {"system/ravel.exe"}});

    EXPECT_EQ(describePlan(plan),
              "add      \\data\\new.pak\n"
              "change   \\data\\realm.txt\n"
              "remove   \\data\\maps\\world.map\n"
              "critical \\data\\new.pak\n"
              "normal   \\system\\ravel.exe\n"
              "2 to compress (16 bytes), 1 unchanged, 1 removed, 1 critical\n");
    EXPECT_EQ(releases(), before);
}

}  // namespace
}  // namespace corvane
