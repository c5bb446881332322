/*
 * Runs the launcher's version check from the published text to the replacement scripts and pins
 * down what the player sees, what is fetched and what stays on disk. Most tests follow one
 * pattern: publish, run the worker to its end, then compare the complete list of status texts,
 * since the last text shows how far the run came. A wait text means that the version check passed
 * and the download began, a restart text that the launcher was accepted. Failures are further
 * checked for an empty profile folder and a main window that stays open.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include "testkit/LogCapture.h"

#include <cmath>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "integration/selfupdate/VersionWorkerFixture.h"
#include "testkit/LauncherImage.h"
#include "testkit/ManualClock.h"

namespace corvane::selfupdatetest {

using testing::HasSubstr;
namespace {

// The English texts, shown while language is 1, the window's default. Tests that set language to 0
// spell out the Russian ones.
const std::string kBegin = "Updating";
const std::string kWait = "Wait for the software update!";
const std::string kError = "An error occurred while trying to update.";
const std::string kRestart = "The program restart now.";
const std::string kSuccess = "Checking successfully completed!";

// Throws when the folder does not exist, so a test that removes the profile folder cannot use it.
bool profileIsEmpty(const fs::path& profile) {
    return fs::is_empty(profile);
}

// `text` is the body of Version.txt, `update` whether the launcher must then be fetched. `name`
// becomes part of the test's name, so it holds letters only.
struct PublishedVersion {
    std::string name;
    std::string text;
    bool update;
};

class PublishedVersionTest : public VersionWorkerTest,
                             public testing::WithParamInterface<PublishedVersion> {};

// The running version is "1.1" from settings(). The comparison neither trims nor orders: "1.1\n"
// and the older "1.0" both lead to an update, and only the empty text is let through without being
// equal.
TEST_P(PublishedVersionTest, OnlyTheExactOwnVersionOrAnEmptyTextSkipsTheUpdate) {
    publishSigned(GetParam().text);
    runWorker();
    EXPECT_EQ(launcherRequested(), GetParam().update);
    if (GetParam().update) {
        EXPECT_EQ(window.statusTexts(), (std::vector<std::string>{kBegin, kWait, kRestart}));
        EXPECT_TRUE(window.saw("lock"));
        EXPECT_TRUE(window.saw("close"));
    } else {
        EXPECT_EQ(window.statusTexts(), (std::vector<std::string>{kBegin, kSuccess}));
        const auto events = window.events();
        // Five events are taken from the end below; a shorter list would put the iterator before
        // its begin.
        ASSERT_GE(events.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(events.end() - 5, events.end()),
                  (std::vector<std::string>{"setStatus 1", "bar", "status " + kSuccess, "unlock",
                                            "canUpdate 1"}));
        // 398 is the full bar. The transfers leave it at 0, so this value comes from the success
        // step, the "bar" between "setStatus 1" and the success text.
        EXPECT_EQ(window.widths.back(), 398);
        EXPECT_FALSE(window.saw("lock"));
    }
    expectUnlockedAtTheEnd();
}

INSTANTIATE_TEST_SUITE_P(Cases, PublishedVersionTest,
                         testing::Values(PublishedVersion{"Equal", "1.1", false},
                                         PublishedVersion{"Empty", "", false},
                                         PublishedVersion{"TrailingLineBreak", "1.1\n", true},
                                         PublishedVersion{"LeadingBlank", " 1.1", true},
                                         PublishedVersion{"Older", "1.0", true},
                                         PublishedVersion{"Newer", "1.2", true}),
                         [](const auto& info) { return info.param.name; });

// `texts` is the complete list of status texts expected, in the language given: 0 is Russian, 1
// English.
struct InstalledCopyCase {
    std::string name;
    int language;
    std::string published;
    std::vector<std::string> texts;
};

class InstalledCopyTest : public VersionWorkerTest,
                          public testing::WithParamInterface<InstalledCopyCase> {};

// A launcher in a folder the player cannot change says that a new version is out and leaves it
// to the package manager: nothing is downloaded and no script is written.
TEST_P(InstalledCopyTest, NewVersionIsAnnouncedNotFetched) {
    window.language = GetParam().language;
    window.writableLauncherFolder = false;
    publishSigned(GetParam().published);
    runWorker();
    EXPECT_EQ(window.statusTexts(), GetParam().texts);
    EXPECT_FALSE(launcherRequested());
    EXPECT_TRUE(profileIsEmpty(profileDir));
    EXPECT_FALSE(window.saw("lock"));
    expectUnlockedAtTheEnd();
}

// SameVersion shows that the unwritable folder matters only once another version is out: with
// "1.1" published the check ends in the usual success text.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstalledCopyTest,
    testing::Values(
        InstalledCopyCase{
            "English", 1, "1.2", {kBegin, "A new version is out: update the package."}},
        InstalledCopyCase{"Russian", 0, "1.2", {"Обновляю", "Вышла новая версия: обновите пакет."}},
        InstalledCopyCase{"SameVersion", 1, "1.1", {kBegin, kSuccess}}),
    [](const auto& info) { return info.param.name; });

// Five ways for Version.txt to fail: an error status, a redirect, a connection reset after one
// byte, a body without end and one of 3 + 4096 = 4099 bytes. All must end with the same error text
// and an open gate.
TEST_F(VersionWorkerTest, UnreachableVersionTextShowsTheErrorAndUnlocks) {
    for (const testkit::Reply& reply :
         {testkit::Reply{.status = 404}, testkit::Reply{.status = 302, .location = "/dist/x"},
          testkit::Reply{.body = "1.2", .resetAfter = 1}, testkit::Reply{.endless = true},
          testkit::Reply{.body = "1.2" + std::string(4096, ' ')}}) {
        // A window for each reply, so that the event list covers one run only. runWorker() always
        // uses the fixture's window, hence the worker built by hand; it is declared after `fresh`,
        // which has to outlive it.
        RecordingVersionWindow fresh;
        server.route("/dist/Version.txt", reply);
        auto worker = std::make_shared<VersionDownloader>(ui, fresh, settings());
        worker->resume();
        ui.serveUntil([&] { return worker->finished(); });
        EXPECT_EQ(fresh.statusTexts(), (std::vector<std::string>{kBegin, kError}));
        EXPECT_FALSE(fresh.saw("setStatus 1"));
        EXPECT_FALSE(fresh.saw("lock"));
        EXPECT_EQ(fresh.events().back(), "canUpdate 1");
    }
    // The server and the log are shared by the five runs, so these checks cover them together. The
    // redirect is reported as status 302, which shows that it was not followed.
    EXPECT_FALSE(launcherRequested());
    const std::string logged = playerLog.text();
    const std::string check =
        "ERROR version check of " + server.url("/dist/Version.txt") + " failed: ";
    EXPECT_THAT(logged, HasSubstr(check + "corvane::HttpStatusError: HTTP status 404"));
    EXPECT_THAT(logged, HasSubstr(check + "corvane::HttpStatusError: HTTP status 302"));
    EXPECT_THAT(logged, HasSubstr(check + "corvane::HttpTransferError"));
}

TEST_F(VersionWorkerTest, NoServerAtAllShowsTheErrorAndUnlocks) {
    BuildSettings built = settings();
    {
        // Lends its address and is gone before the worker starts, so the check runs against a host
        // that no longer answers.
        testkit::TestServer gone;
        built.distUrl = gone.url("/dist/");
    }
    runWorker(built);
    EXPECT_EQ(window.statusTexts(), (std::vector<std::string>{kBegin, kError}));
    expectUnlockedAtTheEnd();
}

// Version.txt is valid in each case, so the run gets past the version check, locks the window and
// shows the wait text before the download fails.
TEST_F(VersionWorkerTest, FailedDownloadShowsTheErrorAndWritesNothing) {
    const std::string signedLauncher = publisher.sign(kLauncherBytes, "1.2");
    struct Failure {
        std::string name;
        testkit::Reply reply;
        std::uint64_t maxBytes;
    };
    // The signed launcher holds more than 5017 bytes, so stopping after 1000 cuts it short and a
    // limit of 4096 refuses it. With the length announced the excess is known up front; without it
    // only the bytes that arrive can show it.
    for (const Failure& failure :
         {Failure{"NotFound", testkit::Reply{.status = 404}, 1 << 20},
          Failure{"Reset", testkit::Reply{.body = signedLauncher, .resetAfter = 1000}, 1 << 20},
          Failure{"Short", testkit::Reply{.body = signedLauncher, .closeAfter = 1000}, 1 << 20},
          Failure{"TooLargeAnnounced", testkit::Reply{.body = signedLauncher}, 4096},
          Failure{"TooLargeUnannounced",
                  testkit::Reply{.body = signedLauncher, .omitContentLength = true}, 4096}}) {
        SCOPED_TRACE(failure.name);
        RecordingVersionWindow fresh;
        publish("1.2", failure.reply);
        BuildSettings built = settings();
        built.maxLauncherBytes = failure.maxBytes;
        auto worker = std::make_shared<VersionDownloader>(ui, fresh, built);
        worker->resume();
        ui.serveUntil([&] { return worker->finished(); });
        EXPECT_EQ(fresh.statusTexts(), (std::vector<std::string>{kBegin, kWait, kError}));
        EXPECT_TRUE(fresh.saw("lock"));
        EXPECT_FALSE(fresh.saw("close"));
        EXPECT_EQ(fresh.events().back(), "canUpdate 1");
        EXPECT_TRUE(profileIsEmpty(profileDir));
    }
    // One line with its detail for each failure.
    const std::string logged = playerLog.text();
    // Ends in "corvane::Http" so that it matches whichever of the HTTP error types was logged.
    const std::string failed = "ERROR download of the new launcher " +
                               server.url("/dist/Corvane.exe") + " failed: corvane::Http";
    std::size_t lines = 0;
    // Searching on from at + 1 finds each line once. The log spans all five runs, so 5 means one
    // line for each failure, provided none is logged twice.
    for (std::size_t at = logged.find(failed); at != std::string::npos;
         at = logged.find(failed, at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 5u) << logged;
}

// Functions instead of values, because the fixture generates the publisher's key for each test and
// the cases are listed before it exists. `builtKey` gives the key the launcher was built with.
struct BadSignature {
    std::string name;
    std::function<std::string(const SigningKey& publisher)> launcher;
    std::function<std::string(const SigningKey& publisher)> builtKey;
};

class BadSignatureTest : public VersionWorkerTest,
                         public testing::WithParamInterface<BadSignature> {};

// In all these cases the transfer itself succeeds and the refusal comes after it: the launcher was
// requested and the wait text shown, yet the profile folder is empty again and the old launcher
// has kept its content.
TEST_P(BadSignatureTest, DownloadedFileIsDeletedAndNothingIsReplaced) {
    client.write("Corvane.exe", "old launcher");
    publish("1.2", testkit::Reply{.body = GetParam().launcher(publisher)});
    BuildSettings built = settings();
    built.publisherKey = GetParam().builtKey(publisher);
    runWorker(built);
    EXPECT_TRUE(launcherRequested());
    EXPECT_EQ(window.statusTexts(), (std::vector<std::string>{kBegin, kWait, kError}));
    EXPECT_TRUE(profileIsEmpty(profileDir));
    EXPECT_EQ(testkit::TempDir::read(client.path() / "Corvane.exe"), "old launcher");
    EXPECT_FALSE(window.saw("close"));
    expectUnlockedAtTheEnd();
}

// Named functions, since several cases share them: a launcher signed as it should be, and the key
// that belongs to it. A case replaces one of the two and keeps the other.
std::string signedByPublisher(const SigningKey& publisher) {
    return publisher.sign(kLauncherBytes, "1.2");
}
std::string publisherKey(const SigningKey& publisher) {
    return publisher.publicKeyHex();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSignatureTest,
    testing::Values(BadSignature{"Unsigned", [](const SigningKey&) { return kLauncherBytes; },
                                 publisherKey},
                    BadSignature{"Tampered",
                                 [](const SigningKey& publisher) {
                                     std::string bytes = publisher.sign(kLauncherBytes, "1.2");
                                     // Offsets 17 to 5016 of kLauncherBytes are 'x', so 'y' is a
                                     // real change there. The size stays the same.
                                     bytes[100] = 'y';
                                     return bytes;
                                 },
                                 publisherKey},
                    BadSignature{"Truncated",
                                 [](const SigningKey& publisher) {
                                     std::string bytes = publisher.sign(kLauncherBytes, "1.2");
                                     // The reply is built from the shortened text and announces
                                     // that length, so the transfer counts as complete and the
                                     // missing 10 bytes are left for the signature check to find.
                                     return bytes.substr(0, bytes.size() - 10);
                                 },
                                 publisherKey},
                    BadSignature{"OtherPublisher",
                                 [](const SigningKey&) {
                                     // A well-formed signature over the right version, made with a
                                     // key the launcher was not built with.
                                     return SigningKey::generate().sign(kLauncherBytes, "1.2");
                                 },
                                 publisherKey},
                    // The publisher's own older launcher, replayed under the new version text.
                    BadSignature{"SignedAsAnotherVersion",
                                 [](const SigningKey& publisher) {
                                     return publisher.sign(kLauncherBytes, "1.1");
                                 },
                                 publisherKey},
                    // Built as 1.1 but signed as 1.2: it would update itself at every start.
                    BadSignature{"BuiltAsAnotherVersion",
                                 [](const SigningKey& publisher) {
                                     // Only the content differs from signedByPublisher, whose
                                     // bytes are accepted as version 1.2 when the replacement is
                                     // staged, so the refusal comes from the version inside the
                                     // image.
                                     return publisher.sign(testkit::launcherImage("1.1"), "1.2");
                                 },
                                 publisherKey},
                    BadSignature{"BuildWithoutKey", signedByPublisher,
                                 [](const SigningKey&) { return std::string(); }}),
    [](const auto& info) { return info.param.name; });

// Follows one complete update: the staged file, both scripts, the old launcher's permissions, the
// order of the last hand-offs, the request headers and the log.
TEST_F(VersionWorkerTest, SignedLauncherIsStagedAndTheScriptsStartTheReplacement) {
    testkit::LogCapture log;
    const fs::path oldLauncher = client.write("Corvane.exe", "old launcher");
    // Starts the old launcher without write permission, so the owner_write found after the run
    // must have been set by the worker.
    fs::permissions(oldLauncher, fs::perms::owner_read | fs::perms::group_read);
    publishSigned("1.2");
    runWorker();

    const std::string profile = profileDir.string();
    const std::string clientDir = fs::current_path().string();
    EXPECT_EQ(testkit::TempDir::read(profileDir / "Corvane.exe"),
              publisher.sign(kLauncherBytes, "1.2"));
    // Both paths are quoted, which the blank in "my profile" needs. The first pause gives the
    // launcher time to end before its file is moved over. The empty pair of quotes after `start`
    // is the window title; without it the quoted path would be taken as the title and nothing
    // would be started.
    EXPECT_EQ(testkit::TempDir::read(profileDir / "Installer.cmd"),
              "@echo off\r\n"
              "Timeout /t 2 /nobreak >nul\r\n"
              "move /Y \"" +
                  profile + "\\Corvane.exe\" \"" + clientDir +
                  "\\Corvane.exe\"\r\n"
                  "Timeout /t 2 /nobreak >nul\r\n"
                  "start \"\" \"" +
                  clientDir + "\\Corvane.exe\"\r\n");
    // Inside a VBScript string a doubled quote stands for one, so the command run is cmd.exe /c
    // "%UserProfile%\Installer.cmd". The 0 hides the console window and `true` waits for the
    // script to end.
    EXPECT_EQ(testkit::TempDir::read(profileDir / "Installer.vbs"),
              "Set WshShell = CreateObject(\"WScript.Shell\")\r\n"
              "WshShell.Run \"cmd.exe /c \"\"%UserProfile%\\Installer.cmd\"\"\", 0, true\r\n");
    // The old launcher is only made writable; the scripts replace it after the launcher ends.
    EXPECT_EQ(testkit::TempDir::read(oldLauncher), "old launcher");
    EXPECT_NE(fs::status(oldLauncher).permissions() & fs::perms::owner_write, fs::perms::none);

    const auto events = window.events();
    // The scripts start the new launcher only once this one has let go of the one-launcher
    // guard, or the new one would find it held and end.
    ASSERT_GE(events.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 6, events.end()),
              (std::vector<std::string>{"status " + kRestart, "release guard",
                                        "open " + (profileDir / "Installer.vbs").string(), "close",
                                        "unlock", "canUpdate 1"}));
    // Each request as the launcher's; the texts and the launcher, whose addresses keep their
    // names from release to release, asked past any cache.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.userAgent, kToken) << request.target;
        EXPECT_EQ(request.cacheControl, "no-cache") << request.target;
    }
    // One line for each step, in order.
    const std::string logged = log.text();
    std::size_t at = 0;
    for (const char* step : {"INFO self-update check: version \"1.1\" runs, \"1.2\" is published",
                             "INFO self-update download: ", "INFO self-update verify: ",
                             "INFO self-update replace: "}) {
        // Each search starts where the step before was found, so a step logged too early is not
        // seen. Once one is missing, `at` is npos and the later searches fail as well.
        at = logged.find(step, at);
        EXPECT_NE(at, std::string::npos) << step << " in:\n" << logged;
    }
}

// A copy of the launcher started from a folder of its own, under a name of its own, is the file
// the scripts replace and start; the client folder's launcher stays as it is.
TEST_F(VersionWorkerTest, CopyOutsideTheClientFolderIsTheFileReplaced) {
    const fs::path clientLauncher = client.write("Corvane.exe", "client folder's launcher");
    const fs::path copy = home.write("my tools/corvane-copy", "old launcher");
    // Set before the run; otherwise the window reports the Corvane.exe of the current directory as
    // the running launcher.
    window.runFrom(copy);
    publishSigned("1.2");
    runWorker();

    const std::string folder = copy.parent_path().string();
    // The staged file is called Corvane.exe in the profile folder, while the target keeps the
    // copy's own folder and name, both in the move and in the start.
    EXPECT_EQ(testkit::TempDir::read(profileDir / "Installer.cmd"),
              "@echo off\r\n"
              "Timeout /t 2 /nobreak >nul\r\n"
              "move /Y \"" +
                  profileDir.string() + "\\Corvane.exe\" \"" + folder +
                  "\\corvane-copy\"\r\n"
                  "Timeout /t 2 /nobreak >nul\r\n"
                  "start \"\" \"" +
                  folder + "\\corvane-copy\"\r\n");
    EXPECT_TRUE(window.saw("close"));
    EXPECT_EQ(testkit::TempDir::read(clientLauncher), "client folder's launcher");
    EXPECT_THAT(playerLog.text(), HasSubstr(" replace " + copy.string() + " with version"));
}

// A launcher that has just replaced itself with the published file and still finds another
// version published (its build says 1.1, Version.txt 1.2) is told to update to the file it
// runs from: it stops there instead of replacing itself again at every start.
TEST_F(VersionWorkerTest, PublishedFileThatIsTheRunningLauncherStopsTheLoop) {
    // The same signed bytes are served and lie on disk as the running launcher, while settings()
    // still says 1.1. The signature is valid, so it is the match with the running file that ends
    // the run.
    const std::string published = publisher.sign(kLauncherBytes, "1.2");
    const fs::path running = client.write("Corvane.exe", published);
    publish("1.2", testkit::Reply{.body = published});
    runWorker();

    EXPECT_TRUE(launcherRequested());
    EXPECT_EQ(window.statusTexts(), (std::vector<std::string>{kBegin, kWait, kError}));
    EXPECT_TRUE(profileIsEmpty(profileDir)) << "no download and no script stays";
    EXPECT_FALSE(window.saw("close"));
    EXPECT_EQ(testkit::TempDir::read(running), published);
    EXPECT_THAT(playerLog.text(), HasSubstr("is the running launcher " + running.string() +
                                            " itself (version \"1.1\", published as \"1.2\")"));
    expectUnlockedAtTheEnd();
}

TEST_F(VersionWorkerTest, LanguageSwitchDuringTheCheckChangesTheLaterTexts) {
    publishSigned("1.1");
    // Runs inside the hand-off of the first text, after that text was recorded. "Updating"
    // therefore stays English and the next text is Russian, which shows that the language is read
    // again for each text instead of once at the start.
    window.onEvent = [this](const std::string& event) {
        if (event == "status " + kBegin) {
            window.language = 0;
        }
    };
    runWorker();
    EXPECT_EQ(window.statusTexts(),
              (std::vector<std::string>{kBegin, "Проверка успешно завершена!"}));
}

// The launcher is served unsigned so that the run ends in the error text; the test after it covers
// the restart text.
TEST_F(VersionWorkerTest, RussianTextsOfTheUpdatePath) {
    window.language = 0;
    publish("1.2", testkit::Reply{.body = kLauncherBytes});
    runWorker();
    EXPECT_EQ(window.statusTexts(),
              (std::vector<std::string>{"Обновляю", "Дождитесь обновления программы!",
                                        "Произошла ошибка обновления программы."}));
}

TEST_F(VersionWorkerTest, RussianTextsOfTheReplacement) {
    window.language = 0;
    publishSigned("1.2");
    runWorker();
    EXPECT_EQ(window.statusTexts(),
              (std::vector<std::string>{"Обновляю", "Дождитесь обновления программы!",
                                        "Сейчас программа перезагрузится."}));
}

TEST_F(VersionWorkerTest, BarFollowsTheBytesAndReturnsToZero) {
    // Served unsigned so that the transfer is exactly the 5017 bytes of kLauncherBytes that
    // `total` is taken from. The run then ends in an error, so no success step sets the bar after
    // the download.
    publish("1.2", testkit::Reply{.body = kLauncherBytes, .chunkBytes = 1000});
    runWorker();
    // Per transfer: 0 at its begin, count / (total / 398) as bytes arrive, 0 at its end.
    const double total = static_cast<double>(kLauncherBytes.size());
    // Skips the opening 0 of the first transfer; the loop then drops values up to its closing 0.
    // What remains starts with that 0 and also holds the signature's transfer, whose final 398
    // passes the check below as a count of 5017.
    std::vector<double> download(window.widths.begin() + 1, window.widths.end());
    while (!download.empty() && download.front() != 0) {
        download.erase(download.begin());  // the Version.txt transfer
    }
    ASSERT_GE(download.size(), 3u);
    EXPECT_EQ(download.front(), 0);
    EXPECT_EQ(download.back(), 0);
    EXPECT_EQ(download[download.size() - 2], 398);
    for (double width : download) {
        // Turns the width back into a byte count, which must be whole. For 1000 of 5017 bytes the
        // width is 1000 / (5017 / 398), about 79.33, and this gives 1000 again. The tolerance of
        // 0.01 absorbs the rounding of the width to a 32-bit float.
        const double count = width * total / 398;
        EXPECT_NEAR(count, std::round(count), 0.01) << width;
        EXPECT_EQ(width, static_cast<float>(width)) << "a 32-bit float";
    }
}

// While the clock stands still no interval passes, so of the many chunks of the launcher's
// transfer only its last value reaches the window, between the resets at its start and end.
TEST_F(VersionWorkerTest, BarHandsOffOnlyPacedValuesAndAlwaysTheLast) {
    publish("1.2",
            testkit::Reply{.body = publisher.sign(kLauncherBytes, "1.2"), .chunkBytes = 1000});
    const testkit::ManualClock stoppedClock;
    // The clock is declared before the worker so that it outlives it. runWorker() passes no clock,
    // so the worker is started by hand.
    auto worker = std::make_shared<VersionDownloader>(ui, window, settings(), stoppedClock);
    worker->resume();
    ui.serveUntil([&] { return worker->finished(); });

    // Version.txt, its signature and the launcher: three transfers of 0, last value, 0.
    EXPECT_EQ(window.widths, (std::vector<double>{0, 398, 0, 0, 398, 0, 0, 398, 0}));
    EXPECT_TRUE(window.saw("close"));
}

TEST_F(VersionWorkerTest, BarStaysEmptyWhileNoTotalIsAnnounced) {
    // Routed by hand, since publish() sends both texts with their length. The launcher needs no
    // route: "1.1" is the running version.
    server.route("/dist/Version.txt", testkit::Reply{.body = "1.1", .omitContentLength = true});
    server.route("/dist/Version.txt.sig",
                 testkit::Reply{
                     .body = *testkit::signatureFor(publisher, "Version.txt", "1.1",
                                                    testkit::SignatureFault::None, window.serials),
                     .omitContentLength = true});
    runWorker();
    ASSERT_FALSE(window.widths.empty());
    EXPECT_EQ(window.widths.back(), 398);
    // Leaves out the last width, the 398 of the success step. The others are 0 because a share of
    // an unknown total cannot be computed.
    for (std::size_t i = 0; i + 1 < window.widths.size(); ++i) {
        EXPECT_EQ(window.widths[i], 0) << i;
    }
}

// A file that cannot be written is treated differently from a failed download: the wait text stays
// and no error text follows, but the buttons and the gate still come back.
TEST_F(VersionWorkerTest, UnwritableDownloadEndsQuietlyWithTheWaitText) {
    publishSigned("1.2");
    fs::remove(profileDir);  // the profile folder named by USERPROFILE no longer exists
    runWorker();
    EXPECT_EQ(window.statusTexts(), (std::vector<std::string>{kBegin, kWait}));
    EXPECT_FALSE(window.saw("close"));
    expectUnlockedAtTheEnd();
}

// Lets this process write files of at most `bytes` bytes: a longer write fails part way, as on
// a full disk, instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Ignored before the limit is lowered: the signal's default action ends the process,
        // whereas an ignored one makes the write fail with an error.
        savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        // Lowers only the soft limit. The hard limit stays as it was, because a process without
        // privileges could not raise it again and the destructor could not restore the old state.
        const rlimit limit{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // Undone in the reverse order, so that at no moment the low limit meets the default signal
        // action.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedSignal_);
    }
    // A copy would restore the limit and the signal handler a second time, possibly while the
    // other object still needs them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*savedSignal_)(int) = SIG_DFL;
};

TEST_F(VersionWorkerTest, DownloadWrittenOnlyInPartIsNotLeftInTheProfile) {
    publishSigned("1.2");
    {
        // 1000 bytes is less than the launcher's 5017, so its file breaks off part way. The limit
        // holds for the whole process, hence the block: it is lifted before the results are
        // checked.
        const FileSizeLimit limit(1000);
        runWorker();
    }
    EXPECT_EQ(window.statusTexts(), (std::vector<std::string>{kBegin, kWait}));
    EXPECT_TRUE(profileIsEmpty(profileDir));
    EXPECT_FALSE(window.saw("close"));
    expectUnlockedAtTheEnd();
}

TEST_F(VersionWorkerTest, UnwritableScriptKeepsTheLauncherOpenWithTheRestartText) {
    publishSigned("1.2");
    // A directory in the script's place cannot be opened as a file, whatever rights the test runs
    // with. Installer.cmd is written before it and stays; the one-launcher guard is not released,
    // since this launcher goes on running.
    fs::create_directory(profileDir / "Installer.vbs");
    runWorker();
    EXPECT_EQ(window.statusTexts(), (std::vector<std::string>{kBegin, kWait, kRestart}));
    EXPECT_TRUE(fs::exists(profileDir / "Installer.cmd"));
    EXPECT_FALSE(window.saw("close"));
    EXPECT_FALSE(window.saw("open " + (profileDir / "Installer.vbs").string()));
    EXPECT_FALSE(window.saw("release guard"));
    expectUnlockedAtTheEnd();
}

// Each case sets one of the two folders and leaves the other empty, so the refusal can be traced
// to that folder.
struct UncarriedFolder {
    const char* name;
    std::string profileFolder;  // below the test's home; empty keeps the usual one
    std::string clientFolder;   // below the test's client folder; empty keeps it
};

class UncarriedFolderTest : public VersionWorkerTest,
                            public testing::WithParamInterface<UncarriedFolder> {};

// A folder the scripts cannot name is found before the launcher closes: the update error
// stays, the download is gone, and the running launcher stays as it is.
TEST_P(UncarriedFolderTest, RefusesTheReplacementAndKeepsTheLauncherRunning) {
    fs::path profile = profileDir;
    // Filled only when the case names a profile folder. It sits on top of the fixture's own
    // USERPROFILE guard and ends with the test, before that one.
    std::optional<EnvGuard> profileOverride;
    if (!GetParam().profileFolder.empty()) {
        profile = home.path() / GetParam().profileFolder;
        fs::create_directories(profile);
        profileOverride.emplace("USERPROFILE", profile.string());
    }
    // With an empty clientFolder the path is just "Corvane.exe", directly in the client folder.
    const fs::path oldLauncher =
        client.write((fs::path(GetParam().clientFolder) / "Corvane.exe").string(), "old");
    // The window derives the running launcher from the current directory, so the test has to move
    // into the folder the launcher was written to.
    testkit::CurrentDirGuard intoClient{oldLauncher.parent_path()};
    publishSigned("1.2");
    runWorker();

    EXPECT_EQ(window.statusTexts(), (std::vector<std::string>{kBegin, kWait, kError}));
    // Looks at the folder this case uses, which need not be the fixture's profileDir.
    EXPECT_TRUE(fs::is_empty(profile)) << "no download and no script stays";
    EXPECT_EQ(testkit::TempDir::read(oldLauncher), "old");
    EXPECT_FALSE(window.saw("close"));
    EXPECT_THAT(playerLog.text(), HasSubstr("cannot be named in a script"));
    expectUnlockedAtTheEnd();
}

// A quote would end the quoted path in Installer.cmd early, and a line break would split the
// command into two lines.
INSTANTIATE_TEST_SUITE_P(Folders, UncarriedFolderTest,
                         testing::Values(UncarriedFolder{"ProfileOutsideTheCodePage", "josé", ""},
                                         UncarriedFolder{"ClientOutsideTheCodePage", "",
                                                         "Spiele é"},
                                         UncarriedFolder{"ProfileWithAQuote", "a\"b", ""},
                                         UncarriedFolder{"ClientWithALineBreak", "", "x\ny"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
class VersionSignatureFaultTest : public VersionWorkerTest,
                                  public testing::WithParamInterface<testkit::SignatureFaultCase> {
};

// A Version.txt that is not the publisher's fresh one is a failed version check: nothing is
// downloaded, whatever version it names.
TEST_P(VersionSignatureFaultTest, RefusedVersionTextIsAFailedCheck) {
    // The launcher is signed correctly for 1.2, so only the version text's signature can stop the
    // run.
    publish("1.2", testkit::Reply{.body = publisher.sign(kLauncherBytes, "1.2")}, GetParam().fault);
    // Read after publish(), which hands window.serials to signatureFor: a serial put there for the
    // fault must not be taken for one the worker accepted.
    const std::uint64_t acceptedBefore = window.serials.highestAcceptedSerial("Version.txt");
    runWorker();
    EXPECT_EQ(window.statusTexts(), (std::vector<std::string>{kBegin, kError}));
    EXPECT_FALSE(launcherRequested());
    EXPECT_TRUE(profileIsEmpty(profileDir));
    // A refused text must leave the accepted serial alone, or it could shut out the publisher's
    // next valid one.
    EXPECT_EQ(window.serials.highestAcceptedSerial("Version.txt"), acceptedBefore);
    expectUnlockedAtTheEnd();
}

INSTANTIATE_TEST_SUITE_P(Faults, VersionSignatureFaultTest,
                         testing::ValuesIn(testkit::signatureFaultCases()),
                         testkit::signatureFaultName);

// The serial is kept although no update follows: accepting it belongs to the check of the text,
// not to the replacement.
TEST_F(VersionWorkerTest, SignedVersionTextIsAcceptedAndItsSerialKept) {
    publishSigned("1.1");
    runWorker();
    EXPECT_EQ(window.statusTexts(), (std::vector<std::string>{kBegin, kSuccess}));
    EXPECT_EQ(window.serials.highestAcceptedSerial("Version.txt"), testkit::kPublishedSerial);
}

TEST_F(VersionWorkerTest, ALauncherBuiltWithoutAKeyNeverAsksForASignature) {
    // The broken signature would fail the check of a launcher with a key, so the success text
    // shows that it played no part. The launcher's reply can be empty because version 1.1 is
    // already running.
    publish("1.1", testkit::Reply{}, testkit::SignatureFault::Broken);
    BuildSettings unsigned_ = settings();
    // An empty key turns off the signature of the version text only; the BuildWithoutKey case
    // shows that such a launcher still refuses a downloaded replacement.
    unsigned_.publisherKey.clear();
    runWorker(unsigned_);
    EXPECT_EQ(window.statusTexts(), (std::vector<std::string>{kBegin, kSuccess}));
    for (const auto& request : server.requests()) {
        EXPECT_FALSE(request.target.ends_with(".sig")) << request.target;
    }
}

}  // namespace corvane::selfupdatetest
