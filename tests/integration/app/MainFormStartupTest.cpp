/*
 * Drives the launcher's start against a test server and the fixture's registry, then compares the
 * controls, the stored settings and the working directory with what the host and the store
 * offered. Order matters: routes and stored values are put in place first, because start() is what
 * reads them, and clicks follow it. One table varies the body of a Settings.txt that arrives,
 * another the way fetching it fails. The single tests cover stored values that are absent, out of
 * range or of the wrong type, and the switching of servers and languages on a running form.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "LauncherFixture.h"

namespace corvane::testkit {
namespace {

// Texts expected when no names could be taken, either because the file had the wrong number of
// lines or because it did not arrive as a good reply. Entry 0 belongs to server 1, hence the
// server - 1 in the lookups.
const std::array<std::string, 4> kDefaultLabels = {"SERVER 1", "SERVER 2", "SERVER 3", "SERVER 4"};

struct SettingsFileCase {
    // Becomes the last part of the test's name, so it may hold just letters, digits and
    // underscores and must be unique within its table.
    const char* name;
    std::string body;
    std::array<std::string, 4> labels;
    // Servers 1 up to this number are expected on screen and the rest hidden; the labels are
    // compared for the hidden ones too.
    int visibleServers;
};

class ServerSettingsFile : public LauncherFixture,
                           public ::testing::WithParamInterface<SettingsFileCase> {};

TEST_P(ServerSettingsFile, NamesAndHidesTheServerButtons) {
    const SettingsFileCase& c = GetParam();
    serveSettingsFile(c.body);
    start();

    // Holds for the files with a wrong line count as well: they give the default labels, yet the
    // host still counts as reached.
    EXPECT_TRUE(form->connected());
    for (int server = 1; server <= 4; ++server) {
        const std::string n = std::to_string(server);
        EXPECT_EQ(control("SERVER_NAME_" + n).text, c.labels[server - 1]) << n;
        // In the case TwoServers, servers 1 and 2 must be visible and 3 and 4 hidden, although the
        // texts of 3 and 4 are still set to Gamma and Delta.
        const bool visible = server <= c.visibleServers;
        EXPECT_EQ(control("SERVER_NAME_" + n).visible, visible) << n;
        EXPECT_EQ(control("SERVER_SPLIT_" + n).visible, visible) << n;
        EXPECT_EQ(control("SERVER_BUTTON_" + n).visible, visible) << n;
        // The hover and selected looks of a hidden server stay as they were.
        EXPECT_TRUE(control("SERVER_BUTTON_" + n + "_ON").visible) << n;
        EXPECT_TRUE(control("SERVER_BUTTON_" + n + "_SELECTED").visible) << n;
    }
    // The news view depends on reaching the host, not on the layout of the file. No server or
    // language was stored beforehand, so the address carries the defaults, server 3 and English.
    const Control& news = control("ChromiumFMX1");
    EXPECT_TRUE(news.visible);
    EXPECT_EQ(news.rect.x, 0);
    EXPECT_EQ(news.rect.y, 40);
    EXPECT_EQ(news.rect.w, 700);
    EXPECT_EQ(news.rect.h, 338);
    EXPECT_EQ(news.url, "https://news.test/upd/3?lang=eng");
}

const std::array<std::string, 4> kNames = {"Alpha", "Beta", "Gamma", "Delta"};

// A usable file has five lines, the count and four names, split at CR LF, LF or a lone CR. One
// break after the fifth line is tolerated; a second one makes a sixth, empty line, and then the
// count is dropped along with the names, so four servers show instead of 2. A numeric count is
// held between 1 and 4: 0 and -3 show one server, 12 shows four. A count that is not wholly a
// number, such as "2x", shows four and keeps the names. Blanks and empty names pass through
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Startup, ServerSettingsFile,
    ::testing::Values(
        SettingsFileCase{"TwoServers", "2\r\nAlpha\r\nBeta\r\nGamma\r\nDelta", kNames, 2},
        SettingsFileCase{"BreakAfterTheFifthLine", "2\nAlpha\nBeta\nGamma\nDelta\n", kNames, 2},
        SettingsFileCase{"EmptySixthLine", "2\nAlpha\nBeta\nGamma\nDelta\n\n", kDefaultLabels, 4},
        SettingsFileCase{"FourLines", "2\nAlpha\nBeta\nGamma\n", kDefaultLabels, 4},
        SettingsFileCase{"OneServerLoneCr", "1\rAlpha\rBeta\rGamma\rDelta", kNames, 1},
        SettingsFileCase{"ZeroServers", "0\nAlpha\nBeta\nGamma\nDelta", kNames, 1},
        SettingsFileCase{"NegativeCount", "-3\nAlpha\nBeta\nGamma\nDelta", kNames, 1},
        SettingsFileCase{"ThreeServers", "3\nAlpha\nBeta\nGamma\nDelta", kNames, 3},
        SettingsFileCase{"FourServers", "4\nAlpha\nBeta\nGamma\nDelta", kNames, 4},
        SettingsFileCase{"MoreThanFour", "12\nAlpha\nBeta\nGamma\nDelta", kNames, 4},
        SettingsFileCase{"CountNotANumber", "two\nAlpha\nBeta\nGamma\nDelta", kNames, 4},
        SettingsFileCase{"CountWithTrailingText", "2x\nAlpha\nBeta\nGamma\nDelta", kNames, 4},
        SettingsFileCase{"NamesKeepTheirBlanks",
                         "4\n Alpha  One \nBeta\n\nDelta ",
                         {" Alpha  One ", "Beta", "", "Delta "},
                         4}),
    [](const ::testing::TestParamInfo<SettingsFileCase>& info) { return info.param.name; });

struct HostFailureCase {
    const char* name;
    Reply reply;
    // Moves the launcher's clock before each trickled byte.
    double secondsPerByte = 0;
};

// The real pause between bytes stays at 1 ms; the long waits come from moving the launcher's
// clock, so the slow case finishes quickly.
constexpr std::chrono::milliseconds kTrickleGap{1};
// A well-formed file of 24 bytes, so a case that uses it fails because of how it is delivered and
// not because of its content.
const std::string kFiveLines = "2\nAlpha\nBeta\nGamma\nDelta";

class HostFailure : public LauncherFixture,
                    public ::testing::WithParamInterface<HostFailureCase> {};

TEST_P(HostFailure, LeavesFourUnnamedServersAndNoNews) {
    // A copy, because the parameter is const and the hook below needs this test's clock, which
    // does not exist yet when the table is built.
    Reply reply = GetParam().reply;
    if (const double pace = GetParam().secondsPerByte; pace > 0) {
        // At 4 s for each byte, the 24 bytes of kFiveLines would take up to 96 s on the launcher's
        // clock. The pace is captured by value since the hook outlives the if statement that
        // declares it.
        reply.onTrickle = [this, pace](std::size_t) { clock.advance(pace); };
    }
    server.route("/Settings.txt", reply);
    start();

    EXPECT_FALSE(form->connected());
    // Zero here means that nothing was announced, and the four buttons stay visible. A file that
    // says 0 is different: it leaves one server.
    EXPECT_EQ(form->announcedServers(), 0);
    for (int server = 1; server <= 4; ++server) {
        const std::string n = std::to_string(server);
        EXPECT_EQ(control("SERVER_NAME_" + n).text, kDefaultLabels[server - 1]);
        EXPECT_TRUE(control("SERVER_BUTTON_" + n).visible);
    }
    EXPECT_FALSE(control("ChromiumFMX1").visible);
    EXPECT_EQ(control("ChromiumFMX1").loadCount, 0);
    // The failed settings request does not end the start: the version check still goes out, once.
    EXPECT_EQ(requestsFor("/Version.txt"), 1u);
    // The defaults are written to the store even though the host gave nothing.
    EXPECT_EQ(stored("Language"), "1");
    EXPECT_EQ(stored("serverNum"), "3");
    EXPECT_EQ(control("ENG_SELECTED").opacity, 1);
    EXPECT_EQ(control("SERVER_BUTTON_3_SELECTED").opacity, 1);

    // The switches still work; only the page stays unloaded. The hidden news view no longer
    // covers the background, which starts a drag.
    click(60, 20);
    EXPECT_EQ(stored("serverNum"), "1");
    EXPECT_EQ(control("ChromiumFMX1").loadCount, 0);
    // This point lies inside the area the news view takes when shown, x 0 to 700 and y 40 to 378,
    // so the drag can begin just because a hidden view lets the press through.
    form->scene.mouseDown(MouseButton::Left, 300, 200);
    form->scene.mouseMove(310, 200);
    EXPECT_EQ(host.left(), 310);
}

// Refused status codes, a connection reset after 3 bytes, a body without end, one that is too
// long, one that is too slow and a reply that is not HTTP must all end in the same state. The long
// body is kFiveLines plus 65,536 blanks, which join the fifth line: it still has five lines, so
// its length alone is what refuses it.
INSTANTIATE_TEST_SUITE_P(
    Startup, HostFailure,
    ::testing::Values(
        HostFailureCase{"NotFound", Reply{.status = 404}},
        HostFailureCase{"ServerError", Reply{.status = 500, .body = "x"}},
        HostFailureCase{"Redirect", Reply{.status = 302, .location = "/x"}},
        HostFailureCase{"ConnectionReset", Reply{.body = "2\nA\nB\nC\nD", .resetAfter = 3}},
        HostFailureCase{"EndlessBody", Reply{.body = kFiveLines, .endless = true}},
        HostFailureCase{"BodyOverTheCap", Reply{.body = kFiveLines + std::string(64 * 1024, ' ')}},
        HostFailureCase{"TrickleBeyondTheDeadline",
                        Reply{.body = kFiveLines, .trickleGap = kTrickleGap}, 4},
        HostFailureCase{"NotHttp", Reply{.raw = "2\nAlpha\nBeta\nGamma\nDelta\n"}}),
    [](const ::testing::TestParamInfo<HostFailureCase>& info) { return info.param.name; });

// With an empty store the start picks language 1 and server 3 and writes both back, so the next
// start finds them.
TEST_F(LauncherFixture, FirstStartStoresEnglishAndServerThree) {
    serveSettingsFile("4\nA\nB\nC\nD");
    start();

    EXPECT_EQ(stored("Language"), "1");
    EXPECT_EQ(stored("serverNum"), "3");
    EXPECT_EQ(form->getLanguage(), 1);
    EXPECT_EQ(form->selectedServer(), 3);
    EXPECT_EQ(form->fileAreaUrl(), settings.distUrl + "patchlist_3/");
    // No client directory is stored for server 3, so the launcher stays in the folder it was
    // started from.
    EXPECT_EQ(currentDir(), startDir);
    EXPECT_EQ(control("ENG_SELECTED").opacity, 1);
    EXPECT_EQ(control("RUS_SELECTED").opacity, 0);
    for (int server = 1; server <= 4; ++server) {
        EXPECT_EQ(control("SERVER_BUTTON_" + std::to_string(server) + "_SELECTED").opacity,
                  server == 3 ? 1 : 0);
    }
    EXPECT_EQ(requestsFor("/Settings.txt"), 1u);
    EXPECT_TRUE(form->updatesAllowed());
}

// The launcher neither corrects nor overwrites such values at start; it marks no flag and no
// server, shows no status text and loads no page until the player chooses again.
TEST_F(LauncherFixture, StoredLanguageAndServerOutsideTheirRangesAreKeptAndRepairable) {
    {
        ConfigStore store(registry);
        store.WriteString("Settings", "Language", "2");
        store.WriteString("Settings", "serverNum", "5");
    }
    serveSettingsFile("4\nA\nB\nC\nD");
    start();

    EXPECT_EQ(stored("Language"), "2");
    EXPECT_EQ(stored("serverNum"), "5");
    EXPECT_EQ(control("ENG_SELECTED").opacity, 0);
    EXPECT_EQ(control("RUS_SELECTED").opacity, 0);
    for (int server = 1; server <= 4; ++server) {
        EXPECT_EQ(control("SERVER_BUTTON_" + std::to_string(server) + "_SELECTED").opacity, 0);
    }
    EXPECT_EQ(form->statusMessage(), "");
    // Server 5 has no file area, so the address stays empty instead of naming a patchlist_5.
    EXPECT_EQ(form->fileAreaUrl(), "");
    EXPECT_EQ(currentDir(), startDir);
    EXPECT_EQ(control("ChromiumFMX1").loadCount, 0);

    click(540, 15);  // the English flag
    EXPECT_EQ(stored("Language"), "1");
    EXPECT_EQ(control("ENG_SELECTED").opacity, 1);
    // Choosing a language is enough to load the page, and the stored 5 goes into the address as it
    // is.
    EXPECT_EQ(control("ChromiumFMX1").url, "https://news.test/upd/5?lang=eng");
}

TEST_F(LauncherFixture, StoredServerTwoStartsInItsClientDirectoryAndRemovesItsInstaller) {
    const auto serverOne = root.path() / "server one";
    const auto serverTwo = root.path() / "server two";
    std::filesystem::create_directories(serverOne);
    root.write("server two/Installer.bat", "old");
    // A file of the same name in the start folder. It has to survive, which shows that the removal
    // happens in the client's folder.
    root.write("start/Installer.bat", "not the client's");
    {
        ConfigStore store(registry);
        store.WriteString("Settings", "serverNum", "2");
        // Server 1 gets an existing folder too, so following the wrong server's entry would show
        // in the working directory.
        store.WriteString("Settings", "ClientDirectory1", serverOne.string());
        store.WriteString("Settings", "ClientDirectory2", serverTwo.string());
    }
    serveSettingsFile("4\nA\nB\nC\nD");
    start();

    EXPECT_EQ(currentDir(), serverTwo);
    EXPECT_FALSE(std::filesystem::exists(serverTwo / "Installer.bat"));
    EXPECT_TRUE(std::filesystem::exists(startDir / "Installer.bat"));
    EXPECT_EQ(control("ChromiumFMX1").url, "https://news.test/upd/2?lang=eng");
}

TEST_F(LauncherFixture, StoreValueOfTheWrongTypeIsReportedAndTheDefaultUsed) {
    registry.createKey("Software\\TavikUpdater\\Settings");
    // The number is 2 and not the default 3, so a launcher that converted the value instead of
    // refusing it would select server 2 and fail the test.
    registry.setValue("Software\\TavikUpdater\\Settings", "serverNum", RegValue::dword(2));
    serveSettingsFile("4\nA\nB\nC\nD");

    ::testing::internal::CaptureStderr();
    start();
    const std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_NE(errors.find("Invalid data type for 'serverNum'"), std::string::npos) << errors;
    EXPECT_EQ(form->selectedServer(), 3);
    // The default replaces the mistyped value as a string, so the store is readable at the next
    // start.
    EXPECT_EQ(stored("serverNum"), "3");
    EXPECT_TRUE(form->updatesAllowed());
}

TEST_F(LauncherFixture, ServerAndLanguageSwitchesStoreMoveAndReload) {
    const auto serverOne = root.path() / "server one";
    std::filesystem::create_directories(serverOne);
    {
        ConfigStore store(registry);
        store.WriteString("Settings", "ClientDirectory1", serverOne.string());
        // This folder is deliberately not created; the step to server 4 below relies on that.
        store.WriteString("Settings", "ClientDirectory4", (root.path() / "missing").string());
    }
    serveSettingsFile("4\nA\nB\nC\nD");
    start();
    const Control& news = control("ChromiumFMX1");
    // The start has already loaded the page, so later counts are compared with this number and not
    // with zero.
    const int loads = news.loadCount;

    click(60, 20);  // server 1, released before its press fade ends
    EXPECT_EQ(form->selectedServer(), 1);
    EXPECT_EQ(stored("serverNum"), "1");
    EXPECT_EQ(currentDir(), serverOne);
    EXPECT_EQ(news.url, "https://news.test/upd/1?lang=eng");
    // The same server again reloads, and reads its folder anew.
    const auto movedOne = root.path() / "server one moved";
    std::filesystem::create_directories(movedOne);
    ConfigStore(registry).WriteString("Settings", "ClientDirectory1", movedOne.string());
    click(60, 20);
    // One load for each of the two clicks, although the second did not change the server.
    EXPECT_EQ(news.loadCount, loads + 2);
    EXPECT_EQ(currentDir(), movedOne);
    EXPECT_EQ(stored("serverNum"), "1");

    // Pressed on server 2, released over server 4 (whose folder is missing): server 4 is
    // selected and the press look of server 2 does not come back.
    form->scene.mouseDown(MouseButton::Left, 180, 20);
    // The release decides which server is chosen, not the press.
    form->scene.mouseUp(MouseButton::Left, 400, 20);
    // Lets a whole second pass and then runs the animations, so that a fade still pending from the
    // press on server 2 would have shown by now.
    clock.advance(1);
    form->scene.tick();
    EXPECT_EQ(control("SERVER_BUTTON_2_SELECTED").opacity, 0);
    EXPECT_EQ(control("SERVER_BUTTON_4_SELECTED").opacity, 1);
    EXPECT_EQ(form->fileAreaUrl(), settings.distUrl + "patchlist_4/");
    // The selection and the file area move to server 4 while the working directory stays at the
    // last folder that could be entered.
    EXPECT_EQ(currentDir(), movedOne);

    // The flag of the language already chosen reloads the page and stores the language again.
    const int beforeEnglish = news.loadCount;
    // Blanked first, so that finding "1" afterwards proves the click wrote it again.
    ConfigStore(registry).WriteString("Settings", "Language", "");
    click(550, 15);  // the English flag
    EXPECT_EQ(news.loadCount, beforeEnglish + 1);
    EXPECT_EQ(news.url, "https://news.test/upd/4?lang=eng");
    EXPECT_EQ(stored("Language"), "1");

    click(580, 15);  // the Russian flag
    EXPECT_EQ(stored("Language"), "0");
    EXPECT_EQ(control("RUS_SELECTED").opacity, 1);
    EXPECT_EQ(control("ENG_SELECTED").opacity, 0);
    EXPECT_EQ(news.url, "https://news.test/upd/4?lang=ru");
}

}  // namespace
}  // namespace corvane::testkit
