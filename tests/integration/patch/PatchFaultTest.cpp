#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "PatchRunFixture.h"
#include "platform/FolderLock.h"
#include "testkit/SpecialFiles.h"

// Hostile hosts and broken networks against a whole patch run: each row asserts the outcome
// text and the state of the client folder (every target old or new, no file of the run left
// behind, nothing written outside).
namespace corvane::patchtest {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

const std::string kListError = "status An error occurred, try again later.";
const std::string kRunError = "status Error, please try late again";
const std::string kPatchListTarget = "/dist/patchlist_3//patchlist.patchl";

std::string listOf(const std::string& entries) {
    return "[CRITICAL]\r\n[NORMAL]\r\n" + entries;
}

class PatchFaultTest : public PatchRunTest {
  protected:
    PatchFaultTest() {
        writeClientFile("\\a.txt", "old");
        rootBefore = entriesOf(root.path());
    }

    // Names directly below a folder.
    static std::set<std::string> entriesOf(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& item : fs::directory_iterator(folder)) {
            names.insert(item.path().filename().string());
        }
        return names;
    }
    void expectOldTargetAndNothingElse() {
        EXPECT_EQ(testkit::TempDir::read(clientFile("\\a.txt")), "old");
        EXPECT_EQ(clientFiles(), std::set<std::string>{"a.txt"});
        EXPECT_EQ(entriesOf(root.path()), rootBefore);
        EXPECT_EQ(window.log.back(), "unlock");
    }

    std::set<std::string> rootBefore;
};

struct ListFault {
    std::string name;
    testkit::Reply reply;
};

class PatchListFaultTest : public PatchFaultTest, public testing::WithParamInterface<ListFault> {};

// A list that is not a list is not "up to date": the run ends on the list error text and no
// entry is examined.
TEST_P(PatchListFaultTest, EndsOnTheListErrorText) {
    serveFile("\\a.txt", "new");
    server.route(kPatchListTarget, GetParam().reply);
    settings.maxListBytes = 64 * 1024;
    window.messageId = 2;

    runWorker();

    EXPECT_THAT(statusSteps(), ElementsAre(kListError));
    EXPECT_THAT(targets(), ElementsAre(kPatchListTarget));
    EXPECT_EQ(window.messageId.load(), 2);
    EXPECT_THAT(playerLog.text(), HasSubstr("ERROR list " + server.url(kPatchListTarget)));
    expectOldTargetAndNothingElse();
}

const std::string kEntryA = "\\a.txt;" + md5TextOf("new") + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Lists, PatchListFaultTest,
    testing::Values(
        ListFault{"HtmlPage", {.body = "<!DOCTYPE html>\n<html><body>Welcome</body></html>\n"}},
        ListFault{"EmptyBody", {.body = ""}},
        ListFault{"FirstLineIsAnEntry", {.body = kEntryA + "[NORMAL]\r\n" + kEntryA}},
        ListFault{"MarkerInLowerCase", {.body = "[critical]\r\n[NORMAL]\r\n" + kEntryA}},
        // A host that crashed while writing the list left a block of zeros in it.
        ListFault{"ZerosBeforeTheNormalEntries",
                  {.body = "[CRITICAL]\r\n" + std::string(4096, '\0') + "[NORMAL]\r\n" + kEntryA}},
        ListFault{"BytesWithoutLineBreakOverTheCap", {.body = std::string(200 * 1024, 'x')}},
        ListFault{"ListOverTheCap", {.body = listOf(kEntryA + std::string(70 * 1024, ' '))}},
        ListFault{"EndlessBody", {.body = listOf(kEntryA), .endless = true}}),
    [](const auto& info) { return info.param.name; });

TEST_F(PatchFaultTest, ByteOrderMarkBeforeTheMarkerIsAList) {
    serveFile("\\a.txt", "new");
    setPatchList("\xEF\xBB\xBF" + listOf(kEntryA));

    runWorker();

    EXPECT_EQ(testkit::TempDir::read(clientFile("\\a.txt")), "new");
    EXPECT_EQ(statusSteps().back(), "message 4");
}

TEST_F(PatchFaultTest, ListHostThatDoesNotSpeakHttpFailsTheRun) {
    server.route(kPatchListTarget, testkit::Reply{.raw = listOf(kEntryA)});

    runWorker();

    EXPECT_EQ(statusSteps().back(), kRunError);
    expectOldTargetAndNothingElse();
}

// Free space of the file system that holds the client folder.
std::uint64_t freeBytes(const fs::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) {
        throw std::runtime_error("statvfs " + folder.string());
    }
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

struct ArchiveFault {
    std::string name;
    // The reply for a.txt's archive, given the server's true archive.
    std::function<testkit::Reply(const std::string& archive)> reply;
    // The disk floor as the free space less this margin; no floor when 0.
    std::uint64_t floorMargin = 0;
    // What the log tells of the failure.
    std::string logged = "ERROR";
};

class PatchArchiveFaultTest : public PatchFaultTest,
                              public testing::WithParamInterface<ArchiveFault> {};

// A file that cannot be had intact keeps its target, leaves nothing behind and ends the run on
// the run error text.
TEST_P(PatchArchiveFaultTest, KeepsTheTargetAndEndsOnTheRunErrorText) {
    const std::string content = std::string(300000, 'n') + "end";
    const std::string archive = bzip2Of(content);
    server.route("/dist/patchlist_3//a.txt.zip", GetParam().reply(archive));
    setPatchList(listOf("\\a.txt;" + md5TextOf(content) + "\r\n"));
    if (GetParam().floorMargin > 0) {
        settings.minFreeDiskBytes = freeBytes(client) - GetParam().floorMargin;
    }

    runWorker();

    EXPECT_EQ(statusSteps().back(), kRunError);
    EXPECT_THAT(playerLog.text(), HasSubstr(GetParam().logged));
    expectOldTargetAndNothingElse();
}

const std::string kBelowTheFloor = "bytes free on the file system of";

INSTANTIATE_TEST_SUITE_P(
    Archives, PatchArchiveFaultTest,
    testing::Values(
        ArchiveFault{"CloseDelimitedBodyCutShort",
                     [](const std::string& archive) {
                         return testkit::Reply{.body = archive,
                                               .omitContentLength = true,
                                               .closeAfter = archive.size() / 2};
                     }},
        ArchiveFault{"NotHttp",
                     [](const std::string& archive) { return testkit::Reply{.raw = archive}; }},
        ArchiveFault{"EndlessBodyStopsAtTheDiskFloor",
                     [](const std::string&) { return testkit::Reply{.endless = true}; }, 8 << 20},
        ArchiveFault{"BombStopsAtTheDiskFloor",
                     [](const std::string&) {
                         return testkit::Reply{.body = bzip2Of(std::string(12 << 20, '\0'))};
                     },
                     4 << 20, kBelowTheFloor}),
    [](const auto& info) { return info.param.name; });

// An entry path is a file name: "%", "#" and "?" are its own characters.
TEST_F(PatchFaultTest, RequestNamesAreTheFileNames) {
    const std::vector<std::string> paths = {"\\a%41.txt", "\\b#c.txt", "\\q?x=1.txt",
                                            "\\%2e%2e\\x.txt"};
    std::string entries;
    for (const std::string& path : paths) {
        serveFile(path, "content of " + path);
        entries += path + ";" + md5TextOf("content of " + path) + "\r\n";
    }
    setPatchList(listOf(entries));

    runWorker();

    for (const std::string& path : paths) {
        EXPECT_EQ(testkit::TempDir::read(clientFile(path)), "content of " + path);
    }
    EXPECT_THAT(targets(), testing::IsSupersetOf({"/dist/patchlist_3//a%2541.txt.zip",
                                                  "/dist/patchlist_3//b%23c.txt.zip",
                                                  "/dist/patchlist_3//q%3Fx=1.txt.zip",
                                                  "/dist/patchlist_3//%252e%252e/x.txt.zip"}));
    EXPECT_EQ(statusSteps().back(), "message 4");
}

TEST_F(PatchFaultTest, ArchiveOfSeveralStreamsDecodesWhole) {
    const std::string first(100000, 'f');
    writeFile(serverFile("\\a.txt"), bzip2Of(first) + bzip2Of("second"));
    setPatchList(listOf("\\a.txt;" + md5TextOf(first + "second") + "\r\n"));

    runWorker();

    EXPECT_EQ(testkit::TempDir::read(clientFile("\\a.txt")), first + "second");
    EXPECT_EQ(statusSteps().back(), "message 4");
}

class PatchSpecialFileTest : public PatchFaultTest,
                             public testing::WithParamInterface<testkit::SpecialFileKind> {};

// An entry that names a FIFO, a socket or a device is damaged, whatever it would read as (the
// zero device reports the size of the empty content the list asks for), and is never opened:
// a FIFO without a writer would hold the run for ever.
TEST_P(PatchSpecialFileTest, IsReplacedByARegularFile) {
    ASSERT_TRUE(GetParam().make(clientFile("\\b.dat")))
        << "cannot make a " << GetParam().name << ": " << std::strerror(errno);
    serveFile("\\b.dat", "");
    setPatchList(listOf("\\b.dat;" + kEmptyDigest + "\r\n"));

    runWorker();

    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(clientFile("\\b.dat"))));
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\b.dat")), "");
    EXPECT_EQ(clientFiles(), (std::set<std::string>{"a.txt", "b.dat"}));
    EXPECT_EQ(statusSteps().back(), "message 4");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PatchSpecialFileTest, testing::ValuesIn(testkit::kSpecialFileKinds),
                         [](const auto& info) { return info.param.name; });

struct UnplaceableEntry {
    std::string name;
    std::string path;
    // Puts what stands in the way into the client folder.
    std::function<void(PatchFaultTest& test)> prepare = [](PatchFaultTest&) {};
};

class PatchUnplaceableEntryTest : public PatchFaultTest,
                                  public testing::WithParamInterface<UnplaceableEntry> {};

// An entry whose file cannot stand where the list puts it fails alone: the entries after it
// are still updated, the run ends on the run error text, and nothing of it stays.
TEST_P(PatchUnplaceableEntryTest, FailsAloneAndTheLaterEntriesAreUpdated) {
    const std::string& path = GetParam().path;
    GetParam().prepare(*this);
    const std::set<std::string> before = clientFiles();
    serveFile("\\a.txt", "new");
    setPatchList(listOf(path + ";" + md5TextOf("x") + "\r\n" + kEntryA));

    runWorker();

    EXPECT_EQ(testkit::TempDir::read(clientFile("\\a.txt")), "new");
    EXPECT_EQ(clientFiles(), before);
    EXPECT_EQ(statusSteps().back(), kRunError);
    EXPECT_THAT(playerLog.text(), HasSubstr("ERROR not replaced: "));
}

std::string deepPath(std::size_t length) {
    std::string path;
    while (path.size() < length) {
        path += "\\" + std::string(49, 'd');
    }
    return path + "\\f.txt";
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PatchUnplaceableEntryTest,
    testing::Values(UnplaceableEntry{"NameOf300Characters", "\\" + std::string(296, 'n') + ".txt"},
                    // The download's archive fits; the decoded file's own name beside it does not.
                    UnplaceableEntry{"NameOf250Characters", "\\" + std::string(246, 'n') + ".txt"},
                    UnplaceableEntry{"PathOf5000Characters", deepPath(5000)},
                    UnplaceableEntry{"FolderWhereTheFileShouldBe", "\\c.dat",
                                     [](PatchFaultTest& test) {
                                         test.writeClientFile("\\c.dat\\inside.txt", "kept");
                                     }},
                    UnplaceableEntry{
                        "FileWhereAFolderShouldBe", "\\d\\e.txt",
                        [](PatchFaultTest& test) { test.writeClientFile("\\d", "kept"); }}),
    [](const auto& info) { return info.param.name; });

// Two runs on one folder would rename each other's half-written files into place: the one
// that finds the folder taken ends at once, before any request.
TEST_F(PatchFaultTest, ARunOnAFolderThatAnotherRunHoldsEndsAtOnce) {
    serveFile("\\a.txt", "new");
    setPatchList(listOf(kEntryA));
    window.messageId = 2;
    {
        FolderLock otherRun(client, kRunLockFileName);

        runWorker();

        EXPECT_THAT(statusSteps(), ElementsAre(kRunError));
        EXPECT_TRUE(server.requests().empty());
        EXPECT_EQ(window.messageId.load(), 2);
        EXPECT_THAT(playerLog.text(), HasSubstr("held by another holder"));
    }
    expectOldTargetAndNothingElse();
}

// A killed run leaves its lock file and the files it was writing; the next run takes the lock,
// removes those files (names of their own pattern only) and leaves no lock file behind. A
// client file named like another one's temporary file in other programs is the player's.
TEST_F(PatchFaultTest, ARunRemovesTheLeftoversOfAKilledRun) {
    writeClientFile(std::string("\\") + kRunLockFileName, "");
    writeClientFile("\\a.txt;tmp-0a1b2c3d", "half");
    writeClientFile("\\sub\\b.dat;tmp-zzzzzzzz", "half");
    writeClientFile("\\music.ogg.part", "a file of the player's");
    serveFile("\\music.ogg", "music");
    setPatchList(
        listOf("\\a.txt;" + md5TextOf("old") + "\r\n\\music.ogg;" + md5TextOf("music") + "\r\n"));

    runWorker();

    EXPECT_EQ(clientFiles(), (std::set<std::string>{"a.txt", "music.ogg", "music.ogg.part"}));
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\music.ogg.part")), "a file of the player's");
    EXPECT_EQ(statusSteps().back(), "message 4");
}

}  // namespace
}  // namespace corvane::patchtest
