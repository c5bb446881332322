// corvane-publish on real folders: what a release holds, what a re-publish redoes, and that a
// publish that fails its checks leaves the live folder as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/DetachedSignature.h"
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

TEST_F(PublishTest, RemovedFileLeavesTheNewReleaseAndThePreviousReleaseIsKept) {
    publish();
    const fs::path first = liveRelease();
    fs::remove(client / "data/realm.txt");

    publish();
    EXPECT_FALSE(fs::exists(archive("data/realm.txt")));
    EXPECT_EQ(list().find("realm.txt"), std::string::npos);
    EXPECT_TRUE(fs::exists(first / "data/realm.txt.zip")) << "the replaced release is kept";
}

// The newest releases stay, the live one counted, whatever --keep says; an older one goes.
TEST_F(PublishTest, KeepsTheNewestReleases) {
    for (const std::size_t keep : {std::size_t{5}, std::size_t{2}, std::size_t{1}}) {
        SCOPED_TRACE(keep);
        for (int release = 0; release < 6; ++release) {
            root.write("client/data/realm.txt",
                       "realm " + std::to_string(keep) + "." + std::to_string(release));
            PublishRequest request{client, serverFolder, {}, {}};
            request.keep = keep;
            PublishProgress quiet;
            ASSERT_TRUE(executePlan(planPublish(request), quiet).changed);
        }
        std::vector<std::string> numbered = releases();
        std::erase(numbered, ".lock");
        // With one kept, the release that was live before the switch stays for the readers
        // that are still reading it.
        ASSERT_EQ(numbered.size(), std::max<std::size_t>(keep, 2));
        EXPECT_EQ(liveRelease().filename().string(), numbered.back());
    }
}

// A publish that would make the live release again keeps it live and rotates nothing out.
TEST_F(PublishTest, PublishWithoutAChangeKeepsTheLiveRelease) {
    publish({"system/ravel.exe"});
    root.write("client/data/realm.txt", "realm=Brightvale");
    publish();
    const fs::path live = liveRelease();
    const auto before = releases();

    for (int again = 0; again < 6; ++again) {
        const PublishResult result = publish();
        EXPECT_FALSE(result.changed);
        EXPECT_EQ(result.release, live);
    }
    EXPECT_EQ(liveRelease(), live);
    EXPECT_EQ(releases(), before);

    EXPECT_TRUE(publish({}, {"system/ravel.exe"}).changed) << "a critical set changed is a change";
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

// What a web server does for each request: resolve the server folder, then open a file in it.
// Whatever instant it resolves the folder at, the list it reads there is whole and every
// archive it names is there. (The launcher's later requests go through the link again, so a
// list and an archive fetched across a switch may belong to two releases; the launcher's MD5
// check catches that.)
std::string problemOfOneRead(const fs::path& serverFolder) {
    const int folder = ::open(serverFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return "no server folder";
    }
    std::string list;
    const int in = ::openat(folder, "patchlist.patchl", O_RDONLY | O_CLOEXEC);
    char block[4096];
    for (ssize_t count; in >= 0 && (count = ::read(in, block, sizeof block)) > 0;) {
        list.append(block, static_cast<std::size_t>(count));
    }
    std::string problem;
    if (in < 0 || list.rfind("[CRITICAL]\r\n", 0) != 0 || !list.ends_with("\r\n")) {
        problem = "no whole list: " + list;
    }
    for (std::size_t start = 0, end;
         problem.empty() && (end = list.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        std::string entry = list.substr(start, end - start);
        if (entry.find(';') == std::string::npos) {
            continue;
        }
        entry = entry.substr(1, entry.find(';') - 1) + ".zip";
        std::replace(entry.begin(), entry.end(), '\\', '/');
        struct stat status {};
        if (::fstatat(folder, entry.c_str(), &status, 0) != 0) {
            problem = "listed archive missing: " + entry;
        }
    }
    if (in >= 0) {
        ::close(in);
    }
    ::close(folder);
    return problem;
}

TEST_F(PublishTest, ReaderDuringReleaseSwitchesAlwaysFindsEveryListedArchive) {
    publish();
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::atomic<int> reads{0};
    std::string firstProblem;
    std::thread reader([&] {
        while (!done && !failed) {
            firstProblem = problemOfOneRead(serverFolder);
            failed = !firstProblem.empty();
            ++reads;
        }
    });
    for (int round = 0; round < 6 && !failed; ++round) {
        // Files come and go between releases, so a mixed view would miss an archive.
        if (round % 2 == 0) {
            fs::remove(client / "data/realm.txt");
        } else {
            root.write("client/data/realm.txt", "realm=" + std::to_string(round));
        }
        root.write("client/data/round" + std::to_string(round) + ".txt", "r");
        publish();
        // The replaced release is kept for one more publish: a reader is promised a whole
        // release for that long, so the next publish waits until the read under way ends.
        for (const int target = reads + 2; reads < target && !failed;) {
            std::this_thread::yield();
        }
    }
    done = true;
    reader.join();

    EXPECT_EQ(firstProblem, "");
    EXPECT_GT(reads.load(), 6);
}

// The launcher checks the list against the signature beside it, under the name it requests
// and above the serial it accepted last: each release must carry a signature that passes
// against the live one's, even when two publishes fall in the same second.
TEST_F(PublishTest, KeyedPublishSignsEachReleaseListAboveTheLiveOnesSerial) {
    const SigningKey key = SigningKey::generate();
    key.save(root.path() / "publisher.pem");
    const auto publishSigned = [&] {
        PublishRequest request{client, serverFolder / "", {}, {}};
        request.keyFile = root.path() / "publisher.pem";
        request.signatureValidity = std::chrono::days(3);
        PublishProgress quiet;
        executePlan(planPublish(request), quiet);
        return TempDir::read(serverFolder / "patchlist.patchl.sig");
    };
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto verify = [&](const std::string& signature, std::uint64_t accepted,
                            std::chrono::sys_seconds at) {
        return verifyDetachedSignature(
            signature, list(), {key.publicKeyHex(), "patchlist_1/patchlist.patchl", at, accepted});
    };

    const std::uint64_t first = verify(publishSigned(), 0, now);
    const fs::path firstRelease = liveRelease();
    root.write("client/data/realm.txt", "realm=Brightvale");
    const std::string second = publishSigned();

    EXPECT_GT(verify(second, first, now), first);
    EXPECT_THROW(verify(second, 0, now + std::chrono::days(4)), SignatureRefused)
        << "the validity given is the one signed";
    EXPECT_TRUE(fs::exists(firstRelease / "patchlist.patchl.sig"))
        << "each release carries its own signature";
}

TEST_F(PublishTest, UnsignedPublishOverASignedLiveListIsRefused) {
    const SigningKey key = SigningKey::generate();
    key.save(root.path() / "publisher.pem");
    PublishRequest request{client, serverFolder, {}, {}};
    request.keyFile = root.path() / "publisher.pem";
    PublishProgress quiet;
    executePlan(planPublish(request), quiet);
    const fs::path live = liveRelease();

    EXPECT_THROW(publish(), PublishError);
    EXPECT_EQ(liveRelease(), live);
}

// A dry run writes nothing and signs nothing, so it needs no key, even over a signed list.
TEST_F(PublishTest, DryRunNeedsNoKey) {
    const SigningKey key = SigningKey::generate();
    key.save(root.path() / "publisher.pem");
    PublishRequest request{client, serverFolder, {}, {}};
    request.keyFile = root.path() / "publisher.pem";
    PublishProgress quiet;
    executePlan(planPublish(request), quiet);
    root.write("client/data/realm.txt", "realm=Brightvale");

    for (const fs::path& keyFile : {fs::path(), root.path() / "missing.pem"}) {
        PublishRequest dryRun{client, serverFolder, {}, {}};
        dryRun.keyFile = keyFile;
        dryRun.dryRun = true;
        EXPECT_EQ(describePlan(planPublish(dryRun)).rfind("change   \\data\\realm.txt\n", 0), 0u);
    }
}

TEST_F(PublishTest, UnreadableKeyFailsBeforeAnythingIsWritten) {
    PublishRequest request{client, serverFolder, {}, {}};
    request.keyFile = root.path() / "missing.pem";

    EXPECT_THROW(planPublish(request), PublishError);
    EXPECT_FALSE(fs::exists(root.path() / "www"));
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
