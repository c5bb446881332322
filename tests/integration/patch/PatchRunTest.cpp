/*
 * Runs the patch worker from start to finish and checks what a player would see and what ends up
 * on disk. The tests differ in the list, the host's answers and the state of the client folder;
 * the flow stays the same: lists are read, entries are checked against their MD5, files that need
 * it are fetched and unpacked, and the run ends on a message or an error text. Several tests
 * preset window fields or stored values, so that what the run leaves alone can be told from what
 * it sets.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <iterator>

#include "PatchRunFixture.h"
#include "publish/Publish.h"

namespace corvane::patchtest {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

// One line of the patch list. The path starts with a backslash and is relative to the client
// folder; the digest is the MD5 of the unpacked file as hex text.
struct Entry {
    std::string path;
    std::string digest;
};

std::string patchList(const std::vector<Entry>& critical, const std::vector<Entry>& normal) {
    // Both markers are written even when a section is empty, and they count as lines for the
    // progress steps: a list without entries still has two lines.
    std::string text = "[CRITICAL]\r\n";
    for (const Entry& entry : critical) {
        text += entry.path + ";" + entry.digest + "\r\n";
    }
    text += "[NORMAL]\r\n";
    for (const Entry& entry : normal) {
        text += entry.path + ";" + entry.digest + "\r\n";
    }
    return text;
}

std::string width(double value) {
    // The same conversion as the recording window uses, so the texts compare equal down to the
    // last decimal: 99.5 gives 99.500000.
    return std::to_string(value);
}

TEST_F(PatchRunTest, FullCheckReplacesMissingAndChangedFilesOnly) {
    writeClientFile("\\a.txt", "same");
    writeClientFile("\\b.txt", "old b");
    // Differs from the list yet is left alone, while User.ini, which the client lacks, is fetched.
    writeClientFile("\\Option.ini", "player option");
    serveFile("\\b.txt", "new b");
    serveFile("\\data\\sub\\c.bin", "ccc");
    serveFile("\\Option.ini", "server option");
    serveFile("\\User.ini", "user");
    serveFile("\\empty.dat", "");
    setPatchList(patchList({{"\\a.txt", md5TextOf("same")}, {"\\b.txt", md5TextOf("new b")}},
                           {{"\\data\\sub\\c.bin", md5TextOf("ccc")},
                            {"\\Option.ini", md5TextOf("server option")},
                            {"\\User.ini", md5TextOf("user")},
                            {"\\..\\evil.txt", md5TextOf("evil")},
                            {"\\empty.dat", kEmptyDigest}}));
    // A value the run has to overwrite, which tells a fresh stamp from one left as it was.
    store.WriteString("Settings", "lastUpdate3", "never");

    runWorker();

    EXPECT_EQ(testkit::TempDir::read(clientFile("\\a.txt")), "same");
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\b.txt")), "new b");
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\data\\sub\\c.bin")), "ccc");
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\Option.ini")), "player option");
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\User.ini")), "user");
    EXPECT_EQ(fs::file_size(clientFile("\\empty.dat")), 0u);
    // The entry climbs out of the client folder; followed literally it would land here, next to
    // it.
    EXPECT_FALSE(fs::exists(root.path() / "evil.txt"));
    for (const auto& item : fs::recursive_directory_iterator(client)) {
        EXPECT_NE(item.path().extension(), ".zip") << item.path();
    }
    const std::string area = "/dist/patchlist_3/";
    // The lists one after another, the chunk manifest (none here); the files' requests go out
    // together, in any order.
    const std::vector<std::string> sent = targets();
    // Five list requests and four files. Of the seven entries a.txt already matches, Option.ini is
    // kept and the climbing one is not asked for, which leaves b.txt, c.bin, User.ini and
    // empty.dat.
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_THAT(std::vector<std::string>(sent.begin(), sent.begin() + 5),
                ElementsAre(area + "/patchlist.patchl", customTarget(1), customTarget(2),
                            customTarget(3), area + "/patchlist.chunks"));
    EXPECT_THAT(std::vector<std::string>(sent.begin() + 5, sent.end()),
                testing::UnorderedElementsAre(area + "/b.txt.zip", area + "/data/sub/c.bin.zip",
                                              area + "/User.ini.zip", area + "/empty.dat.zip"));
    EXPECT_THAT(
        statusSteps(),
        ElementsAre("status Scan of files, please wait", "status Download : b.txt",
                    "status Updating : b.txt", "status Download : c.bin", "status Updating : c.bin",
                    "status Download : User.ini", "status Updating : User.ini",
                    "status Download : empty.dat", "status Updating : empty.dat",
                    "status Updating : empty.dat", "message 4"));
    // Nine lines with the two markers: seven entries step by 398 / 9 during the check, then
    // the four files by 398 / 4.
    std::vector<std::string> expected = {"lock", "total " + width(0)};
    // The markers are in the divisor but make no step of their own, so the check ends short of a
    // full bar: 398 / 9 is 44.222222 and seven of these reach 309.555556.
    for (int step = 1; step <= 7; ++step) {
        expected.push_back("total " + width(step * 398.0 / 9));
    }
    expected.push_back("total " + width(0));
    // Only queued files count here, so four steps of 99.5 end exactly on 398.
    for (int step = 1; step <= 4; ++step) {
        expected.push_back("total " + width(step * 398.0 / 4));
    }
    expected.insert(expected.end(), {"unlock", "total " + width(398), "unlock"});
    EXPECT_THAT(window.steps({"lock", "unlock", "total"}), ElementsAreArray(expected));
    EXPECT_EQ(window.messageId.load(), 4);
    EXPECT_NE(lastUpdate(3), "never");
    EXPECT_NE(lastUpdate(3), "");
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.userAgent, kToken);
    }
}

// A replaced file keeps its permission bits (the game's executable stays executable); a new
// file gets the usual 0666 less the umask.
TEST_F(PatchRunTest, ReplacedFilesKeepTheirModesAndNewFilesFollowTheUmask) {
    // A new file under umask 022 gets 0666 less 022, so 0644, and under 077 it gets 0600. The 0664
    // row with umask 077 shows that a replaced file is not narrowed by it.
    const struct {
        const char* path;
        mode_t before;  // 0: the file is new
        mode_t umask;
        mode_t after;
    } cases[] = {
        {"\\system\\ravel.exe", 0755, 022, 0755}, {"\\private.cfg", 0600, 022, 0600},
        {"\\group.dat", 0664, 077, 0664},         {"\\new.dat", 0, 022, 0644},
        {"\\new-private.dat", 0, 077, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.before != 0) {
            writeClientFile(c.path, "old");
            // Set with chmod because the mode of a file just written depends on the umask of the
            // test process.
            ASSERT_EQ(::chmod(clientFile(c.path).c_str(), c.before), 0);
        }
        serveFile(c.path, "new");
        setPatchList(patchList({}, {{c.path, md5TextOf("new")}}));
        // The umask belongs to the whole process, so it is changed only around the run and the
        // files the test writes itself are not affected.
        const mode_t previous = ::umask(c.umask);
        runWorker();
        ::umask(previous);
        EXPECT_EQ(testkit::TempDir::read(clientFile(c.path)), "new");
        EXPECT_EQ(fs::status(clientFile(c.path)).permissions(), static_cast<fs::perms>(c.after));
    }
}

// A list made on Windows names "\\DATA\\x.pak" where the client holds "data/x.pak": the file
// is checked and replaced where it is, and no second folder appears.
TEST_F(PatchRunTest, ListNamesInAnotherCaseUpdateTheExistingFiles) {
    writeClientFile("\\data\\x.pak", "stale");
    writeClientFile("\\data\\same.pak", "same");
    serveFile("\\DATA\\X.pak", "fresh");
    setPatchList(patchList(
        {}, {{"\\DATA\\X.pak", md5TextOf("fresh")}, {"\\Data\\SAME.pak", md5TextOf("same")}}));

    // The first run replaces x.pak and ends on 4. The second ends on 7, which shows that names in
    // the list's case are found again on disk and not queued once more.
    runWorker();
    EXPECT_EQ(window.messageId.load(), 4);
    runWorker();
    EXPECT_EQ(window.messageId.load(), 7);

    EXPECT_EQ(testkit::TempDir::read(client / "data" / "x.pak"), "fresh");
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(client)) {
        names.push_back(fs::relative(item.path(), client).string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_THAT(names, ElementsAre("data", "data/same.pak", "data/x.pak"));
    // The request keeps the list's spelling, since the server's file has that name; only the place
    // in the client folder follows the name on disk.
    EXPECT_EQ(requestCount("/dist/patchlist_3//DATA/X.pak.zip"), 1);
}

TEST_F(PatchRunTest, NothingToUpdateEndsUpToDateAndStillStampsTheServer) {
    writeClientFile("\\a.txt", "same");
    setPatchList(patchList({}, {{"\\a.txt", md5TextOf("same")}}));
    store.WriteString("Settings", "lastUpdate3", "never");
    // Neither empty nor full, so the closing step to 398 has to come from the run.
    window.file = 17;

    runWorker();

    EXPECT_THAT(statusSteps(), ElementsAre("status Scan of files, please wait",
                                           "status Scan of files, please wait", "message 7"));
    const std::vector<std::string> tail(window.log.end() - 4, window.log.end());
    EXPECT_THAT(tail, ElementsAre("unlock", "file " + width(398), "total " + width(398), "unlock"));
    EXPECT_NE(lastUpdate(3), "never");
    EXPECT_EQ(lastUpdate(1), "");
}

TEST_F(PatchRunTest, FastCheckVisitsCriticalEntriesOnly) {
    serveFile("\\system\\ravel.exe", "game");
    serveFile("\\b.txt", "b");
    setPatchList(
        patchList({{"\\system\\ravel.exe", md5TextOf("game")}}, {{"\\b.txt", md5TextOf("b")}}));
    // b.txt is missing too, but it is in the normal section, which this check does not visit.
    window.criticalCheck = true;

    runWorker();

    EXPECT_EQ(testkit::TempDir::read(clientFile("\\system\\ravel.exe")), "game");
    EXPECT_FALSE(fs::exists(clientFile("\\b.txt")));
    EXPECT_EQ(window.messageId.load(), 4);
}

TEST_F(PatchRunTest, EntryListedTwiceIsFetchedTwice) {
    serveFile("\\a.txt", "a");
    // Both entries are checked before anything is fetched, so both find the file missing and are
    // queued; the first download does not take the second off the queue.
    setPatchList(patchList({{"\\a.txt", md5TextOf("a")}}, {{"\\a.txt", md5TextOf("a")}}));

    runWorker();

    EXPECT_EQ(requestCount("/dist/patchlist_3//a.txt.zip"), 2);
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\a.txt")), "a");
    EXPECT_EQ(window.messageId.load(), 4);
}

// A file that kept its old content is not an updated client: the run ends on the error text,
// the message id stays, and the next run queues the file again.
TEST_F(PatchRunTest, FileNotReplacedEndsOnErrorTextAndIsQueuedAgain) {
    writeClientFile("\\lower.txt", "old");
    writeClientFile("\\cut.txt", "old");
    serveFile("\\lower.txt", "new");
    // The host closes after half of this archive, so the end of the bzip2 stream is not reached.
    const std::string cut = bzip2Of(std::string(100000, 'x') + "tail");
    server.route("/dist/patchlist_3//cut.txt.zip",
                 testkit::Reply{.body = cut, .closeAfter = cut.size() / 2});
    // The content is the right one and only the case of the hex digits differs: the digests are
    // compared with regard to case, so this entry fails after unpacking.
    std::string lowerDigest = md5TextOf("new");
    for (char& c : lowerDigest) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    setPatchList(patchList({}, {{"\\lower.txt", lowerDigest},
                                {"\\cut.txt", md5TextOf(std::string(100000, 'x') + "tail")}}));
    window.messageId = 2;

    // The file that was not replaced still does not match, so the second run asks for it again,
    // which gives the two requests for lower.txt counted below.
    runWorker();
    runWorker();

    EXPECT_EQ(testkit::TempDir::read(clientFile("\\lower.txt")), "old");
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\cut.txt")), "old");
    EXPECT_EQ(clientFiles(), (std::set<std::string>{"cut.txt", "lower.txt"}));
    EXPECT_EQ(requestCount("/dist/patchlist_3//lower.txt.zip"), 2);
    EXPECT_EQ(statusSteps().back(), "status Error, please try late again");
    EXPECT_EQ(window.messageId.load(), 2);
    EXPECT_EQ(window.total, 398);
    EXPECT_EQ(window.log.back(), "unlock");
    const std::string logged = playerLog.text();
    EXPECT_THAT(logged, HasSubstr("ERROR download of " + window.url +
                                  "\\cut.txt.zip failed: corvane::HttpTransferError"));
    EXPECT_THAT(logged, HasSubstr("ERROR not replaced: " + clientFile("\\cut.txt").string() +
                                  ": the download ended before the end of its stream"));
    EXPECT_THAT(logged, HasSubstr("ERROR not replaced: " + clientFile("\\lower.txt").string() +
                                  ": the decoded content's MD5 is not " + lowerDigest));
}

TEST_F(PatchRunTest, AFailedRunEndsOnTheRussianErrorTextInRussian) {
    window.language = 0;
    writeClientFile("\\gone.txt", "old");
    setPatchList(patchList({}, {{"\\gone.txt", md5TextOf("new")}}));

    runWorker();

    EXPECT_EQ(statusSteps().back(), "status Ошибка, пожайлуйста попробуйте позже!");
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\gone.txt")), "old");
}

// A list that cannot be fetched is not an up-to-date client.
TEST_F(PatchRunTest, PatchListStatusEndsOnTheListErrorText) {
    window.messageId = 2;
    window.language = 0;

    runWorker();

    // The run stops at the first list: neither the custom lists nor the chunk manifest is asked
    // for.
    EXPECT_THAT(targets(), ElementsAre("/dist/patchlist_3//patchlist.patchl"));
    EXPECT_THAT(playerLog.text(),
                HasSubstr("ERROR list " + server.url("/dist/patchlist_3//patchlist.patchl") +
                          " unavailable: corvane::HttpStatusError: HTTP status 404 for "));
    // Nothing is scanned without the list: its error text is shown once and stays.
    EXPECT_THAT(statusSteps(), ElementsAre("status Произошла ошибка, попробуйте позже."));
    EXPECT_EQ(window.messageId.load(), 2);
    EXPECT_EQ(window.file, 398);
    EXPECT_EQ(window.total, 398);
    EXPECT_EQ(window.log.back(), "unlock");
}

TEST_F(PatchRunTest, CustomListStatusSkipsOnlyTheLaterLists) {
    // The second of three lists fails: the third is not asked for, but the main list's entry is
    // still fetched. The error text shows first and the run ends as updated all the same.
    server.route(customTarget(2), testkit::Reply{.status = 404});
    serveFile("\\a.txt", "a");
    setPatchList(patchList({}, {{"\\a.txt", md5TextOf("a")}}));

    runWorker();

    EXPECT_THAT(targets(),
                ElementsAre("/dist/patchlist_3//patchlist.patchl", customTarget(1), customTarget(2),
                            "/dist/patchlist_3//patchlist.chunks", "/dist/patchlist_3//a.txt.zip"));
    EXPECT_EQ(statusSteps().front(), "status An error occurred, try again later.");
    EXPECT_EQ(window.messageId.load(), 4);
}

struct FailedRunCase {
    const char* name;
    std::function<void(PatchRunTest&)> arrange;
};

class FailedRunTest : public PatchRunTest, public testing::WithParamInterface<FailedRunCase> {};

// Whatever reaches the run ends it with the error text and full bars; the buttons come back
// and the message id stays.
TEST_P(FailedRunTest, EndsOnRunErrorText) {
    window.messageId = 2;
    // The bar starts empty so that the full bar expected at the end is the run's own doing.
    window.file = 0;
    GetParam().arrange(*this);

    runWorker();

    EXPECT_EQ(statusSteps().back(), "status Error, please try late again");
    const std::vector<std::string> tail(window.log.end() - 3, window.log.end());
    EXPECT_THAT(tail, ElementsAre("file " + width(398), "total " + width(398), "unlock"));
    // A failed run unlocks once; the successful and up-to-date runs above log a second unlock.
    EXPECT_EQ(window.steps({"lock", "unlock"}), (std::vector<std::string>{"lock", "unlock"}));
    EXPECT_EQ(window.messageId.load(), 2);
    EXPECT_THAT(playerLog.text(), HasSubstr("ERROR patch run of " + window.url + " failed: "));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedRunTest,
    testing::Values(FailedRunCase{"CustomListHostBreaksTransfer",
                                  [](PatchRunTest& test) {
                                      // The main list is valid and has no entries, so the run gets
                                      // as far as the custom list, which breaks after two of its
                                      // six bytes. Unlike a 404 there, a broken transfer ends the
                                      // run.
                                      test.setPatchList(patchList({}, {}));
                                      test.server.route(
                                          PatchRunTest::customTarget(1),
                                          testkit::Reply{.body = "abcdef", .resetAfter = 2});
                                  }},
                    FailedRunCase{
                        "ListedFileHeldOpen",
                        [](PatchRunTest& test) {
                            test.writeClientFile("\\held.txt", "held");
                            test.setPatchList(patchList({}, {{"\\held.txt", md5TextOf("x")}}));
                            // Locked before the run starts, so the check of the file already meets
                            // the lock, before any download.
                            test.holdOpen(test.clientFile("\\held.txt"));
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

// One request at a time, or several in flight: the file after it may have been asked for ahead,
// but it is not updated.
class PatchRunInFlightTest : public PatchRunTest, public testing::WithParamInterface<int> {
  protected:
    PatchRunInFlightTest() { window.requests = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Requests, PatchRunInFlightTest, testing::Values(1, 8),
                         [](const auto& info) { return std::to_string(info.param) + "InFlight"; });

TEST_P(PatchRunInFlightTest, ArchiveThatIsNotBzip2EndsRunAndIsDeleted) {
    // Written as plain text: serveFile would pack it and make it a valid archive.
    writeFile(serverFile("\\a.txt"), "<html>maintenance</html>");
    serveFile("\\b.txt", "b");
    setPatchList(patchList({}, {{"\\a.txt", md5TextOf("a")}, {"\\b.txt", md5TextOf("b")}}));

    runWorker();

    EXPECT_FALSE(fs::exists(clientFile("\\a.txt.zip")));
    EXPECT_FALSE(fs::exists(clientFile("\\a.txt")));
    if (GetParam() == 1) {
        EXPECT_EQ(requestCount("/dist/patchlist_3//b.txt.zip"), 0);
    }
    // An archive of b.txt that was fetched ahead must be gone too.
    EXPECT_EQ(clientFiles(), std::set<std::string>{});
    EXPECT_EQ(statusSteps().back(), "status Error, please try late again");
}

// The game client locks the file after the check; its archive stays for the next run.
TEST_F(PatchRunTest, TargetHeldOpenEndsRunAndKeepsArchive) {
    writeClientFile("\\a.txt", "old");
    serveFile("\\a.txt", "new");
    setPatchList(patchList({}, {{"\\a.txt", md5TextOf("new")}}));
    window.onStep = [&](const std::string& step) {
        // Locking at the download text falls between the check, which needs to read the file, and
        // the replacement, which the lock stops.
        if (step == "status Download : a.txt") {
            holdOpen(clientFile("\\a.txt"));
        }
    };

    runWorker();

    EXPECT_EQ(testkit::TempDir::read(clientFile("\\a.txt")), "old");
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\a.txt.zip")), bzip2Of("new"));
    EXPECT_EQ(statusSteps().back(), "status Error, please try late again");
}

TEST_F(PatchRunTest, FileBarFollowsAnnouncedSizeOnly) {
    const std::string sized = bzip2Of(std::string(50000, 's'));
    const std::string unsized = bzip2Of(std::string(50000, 'u'));
    server.route("/dist/patchlist_3//sized.txt.zip",
                 testkit::Reply{.body = sized, .chunkBytes = 1000});
    server.route("/dist/patchlist_3//unsized.txt.zip",
                 testkit::Reply{.body = unsized, .omitContentLength = true, .chunkBytes = 1000});
    setPatchList(patchList({}, {{"\\sized.txt", md5TextOf(std::string(50000, 's'))},
                                {"\\unsized.txt", md5TextOf(std::string(50000, 'u'))}}));

    runWorker();

    // The bar is zeroed at the start, grows to full with the announced size, and is zeroed again
    // before the update text; hence 398 sits one before the last.
    const auto sizedBar = window.fileBarDuring("sized.txt");
    ASSERT_GE(sizedBar.size(), 3u);
    EXPECT_EQ(sizedBar.front(), "file " + width(0));
    EXPECT_EQ(sizedBar[sizedBar.size() - 2], "file " + width(398));
    EXPECT_EQ(sizedBar.back(), "file " + width(0));
    // Without a Content-Length there is no total to measure against, so the bar stays at zero.
    for (const std::string& step : window.fileBarDuring("unsized.txt")) {
        EXPECT_EQ(step, "file " + width(0));
    }
    EXPECT_EQ(window.messageId.load(), 4);
}

// The run keeps the server, address and client folder it started with.
TEST_F(PatchRunTest, ServerChangeDuringRunDoesNotMoveTheRun) {
    serveFile("\\a.txt", "a");
    setPatchList(patchList({}, {{"\\a.txt", md5TextOf("a")}}));
    const fs::path elsewhere = root.path() / "other-client";
    fs::create_directories(elsewhere);
    // Moves nowhere by itself; it brings back the current folder after the hook below has changed
    // it for the whole process.
    testkit::CurrentDirGuard restore(fs::current_path());
    window.onStep = [&](const std::string& step) {
        // The worker has already started when this text is shown, so the changes to the address,
        // server and current folder come too late to affect its run.
        if (step == "status Scan of files, please wait") {
            window.url = server.url("/other/patchlist_1/");
            window.server = 1;
            fs::current_path(elsewhere);
        }
    };

    runWorker();

    EXPECT_EQ(targets().back(), "/dist/patchlist_3//a.txt.zip");
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\a.txt")), "a");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_NE(lastUpdate(3), "");
    EXPECT_EQ(lastUpdate(1), "");
}

TEST_F(PatchRunTest, PublishedTreeUpdatesAnEmptyClientThenIsUpToDate) {
    const fs::path source = root.path() / "source";
    writeFile(source / "system" / "ravel.exe", "game binary");
    writeFile(source / "data" / "maps" / "town.map", std::string(70000, 'm'));
    writeFile(source / "readme.txt", "hello");
    publishClientTree(source, serverFolder, {"system/ravel.exe"});

    runWorker();
    EXPECT_EQ(window.messageId.load(), 4);
    // A full check, so that the up-to-date result covers the normal entries as well.
    window.criticalCheck = false;
    runWorker();
    // Ending on 7 means the MD5s in the published list match the files the first run unpacked.
    EXPECT_EQ(window.messageId.load(), 7);

    for (const char* file : {"system/ravel.exe", "data/maps/town.map", "readme.txt"}) {
        EXPECT_EQ(testkit::TempDir::read(client / file), testkit::TempDir::read(source / file))
            << file;
    }
}

}  // namespace
}  // namespace corvane::patchtest
