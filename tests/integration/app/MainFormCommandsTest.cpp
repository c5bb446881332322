#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "LauncherFixture.h"
#include "testkit/EnvGuard.h"

namespace corvane::testkit {
namespace {

// Where the buttons are.
constexpr double kStartX = 600, kStartY = 410;
constexpr double kCheckX = 440, kFullY = 395, kFastY = 425;

// The patch list of server 3 as the patch worker asks for it.
const std::string kPatchList = "/patchlist_3//patchlist.patchl";

// Reads what a started program writes into a named pipe, waiting at most 10 s for it.
std::string readFromPipe(const std::filesystem::path& pipe) {
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return "<cannot open the pipe>";
    }
    std::string text;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 10000) <= 0) {
            text += "<timed out>";
            break;
        }
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 && (ready.revents & POLLHUP) != 0) {
            break;
        }
    }
    ::close(fd);
    return text;
}

class MainFormCommands : public LauncherFixture {
  protected:
    void SetUp() override { serveSettingsFile("4\nA\nB\nC\nD"); }

    void useClientDirectory(const std::filesystem::path& dir) {
        std::filesystem::create_directories(dir);
        ConfigStore(registry).WriteString("Settings", "ClientDirectory3", dir.string());
    }

    bool patchRunning() const { return !form->patchWorker().expired(); }

    // Serves the UI thread until the test server has a reply stalled.
    void serveUntilStalled() {
        std::atomic<bool> stalled = false;
        std::thread watcher([&] {
            try {
                server.waitUntilStalled();
            } catch (const std::exception&) {
            }
            stalled = true;
            ui.post([] {});
        });
        ui.serveUntil([&] { return stalled.load(); });
        watcher.join();
    }
};

TEST_F(MainFormCommands, FullCheckReleasedTwiceStartsOneRun) {
    start();
    form->scene.mouseUp(MouseButton::Right, kCheckX, kFullY);
    EXPECT_FALSE(form->isCriticalCheck());
    EXPECT_FALSE(form->updatesAllowed());
    ASSERT_TRUE(patchRunning());
    const auto first = form->patchWorker().lock();
    form->scene.mouseUp(MouseButton::Left, kCheckX, kFullY);
    EXPECT_FALSE(first.owner_before(form->patchWorker()) ||
                 form->patchWorker().owner_before(first));

    serveUntilIdle();
    EXPECT_EQ(requestsFor(kPatchList), 1u);
    EXPECT_TRUE(control("UPDATE_BUTTON").visible);
    EXPECT_EQ(control("UPDATE_PRESS").opacity, 0);
}

// A run opens the gate a moment before its end-of-work step unlocks the buttons again; a check
// asked for in that moment must not start a run that the old run's end would unlock under way.
TEST_F(MainFormCommands, CheckAskedForWhileTheLastRunIsEndingStartsNothing) {
    start();
    form->scene.mouseUp(MouseButton::Left, kCheckX, kFullY);
    const auto first = form->patchWorker().lock();
    ui.serveUntil([this] { return form->updatesAllowed(); });
    ASSERT_FALSE(first->finished());  // it waits on the test thread for its last hand-offs

    form->scene.mouseUp(MouseButton::Left, kCheckX, kFullY);
    EXPECT_FALSE(first.owner_before(form->patchWorker()) ||
                 form->patchWorker().owner_before(first));
    serveUntilIdle();
    EXPECT_EQ(requestsFor(kPatchList), 1u);
    EXPECT_TRUE(form->updatesAllowed());
}

TEST_F(MainFormCommands, FastCheckReleaseSetsItsKindEvenWhenARunIsBusy) {
    start();
    form->scene.mouseUp(MouseButton::Left, kCheckX, kFullY);
    ASSERT_FALSE(form->isCriticalCheck());
    form->FAST_BUTTONMouseUp();  // its button is hidden by now once the run locks
    EXPECT_TRUE(form->isCriticalCheck());
    serveUntilIdle();
    EXPECT_EQ(requestsFor(kPatchList), 1u);
}

// The start-up version check holds the gate: START, the checks and the status wait for it. Once
// it has failed (no Version.txt on the host) the commands work as ever.
TEST_F(MainFormCommands, CommandsWaitForTheVersionCheckAndWorkAfterItFailed) {
    server.route("/Version.txt", Reply{.status = 404});
    form = std::make_unique<TForm1>(settings, clock, ui, registry);
    form->attachWindow(host);
    form->FormCreate();
    ui.serveUntil([this] { return control("STATUS").text == "Updating"; });
    click(kStartX, kStartY);
    form->scene.mouseUp(MouseButton::Left, kCheckX, kFullY);
    EXPECT_FALSE(patchRunning());
    EXPECT_EQ(host.minimizeCount, 0);

    serveUntilIdle();
    EXPECT_EQ(requestsFor("/Version.txt"), 1u);
    EXPECT_EQ(requestsFor(kPatchList), 0u);
    EXPECT_EQ(control("STATUS").text, "An error occurred while trying to update.");
    click(kStartX, kStartY);  // no client yet: START runs a check
    EXPECT_TRUE(patchRunning());
    serveUntilIdle();
    form->scene.mouseUp(MouseButton::Left, kCheckX, kFullY);
    EXPECT_TRUE(patchRunning());
    serveUntilIdle();
    EXPECT_EQ(requestsFor(kPatchList), 2u);
}

TEST_F(MainFormCommands, RightPressAndReleaseOnStartIsNoClick) {
    start();
    form->scene.mouseDown(MouseButton::Right, kStartX, kStartY);
    form->scene.mouseUp(MouseButton::Right, kStartX, kStartY);
    EXPECT_TRUE(form->updatesAllowed());
    EXPECT_FALSE(patchRunning());
    EXPECT_EQ(host.minimizeCount, 0);
}

TEST_F(MainFormCommands, StartWithTheClientPresentStartsItInItsSystemFolderAndMinimises) {
    const auto client = root.path() / "game client";
    const auto pipe = root.path() / "started";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto exe =
        root.write("game client/system/ravel.exe", "#!/bin/sh\npwd -P > '" + pipe.string() + "'\n");
    // As an update leaves it: without the execute bit, which START gives back to the owner.
    ASSERT_EQ(::chmod(exe.c_str(), 0640), 0);
    useClientDirectory(client);
    start();

    click(kStartX, kStartY);
    EXPECT_EQ(readFromPipe(pipe), std::filesystem::canonical(client / "system").string() + "\n");
    EXPECT_EQ(host.minimizeCount, 1);
    EXPECT_TRUE(form->updatesAllowed());
    EXPECT_FALSE(patchRunning());
    EXPECT_EQ(std::filesystem::status(exe).permissions(),
              std::filesystem::perms::owner_all | std::filesystem::perms::group_read);
}

// The environment's CORVANE_WINE runs a Windows client, with the program as its argument.
TEST_F(MainFormCommands, StartRunsAWindowsClientThroughWine) {
    const auto client = root.path() / "game client";
    const auto pipe = root.path() / "started";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto wine = root.write("bin/my wine",
                                 "#!/bin/sh\n{ pwd -P; echo \"$1\"; } > '" + pipe.string() + "'\n");
    std::filesystem::permissions(wine, std::filesystem::perms::owner_all);
    root.write("game client/system/ravel.exe", std::string("MZ\x90\0\3\0", 6));
    EnvGuard wineVariable("CORVANE_WINE", wine.string());
    useClientDirectory(client);
    start();

    click(kStartX, kStartY);
    const auto system = std::filesystem::canonical(client / "system");
    EXPECT_EQ(readFromPipe(pipe),
              system.string() + "\n" + (client / "system" / "ravel.exe").string() + "\n");
    EXPECT_EQ(host.minimizeCount, 1);
}

struct FailedStart {
    const char* name;
    std::string content;
    std::optional<std::string> wine;
    int language;
    std::string statusText;
    std::string logged;
};

class FailedStartTest : public MainFormCommands, public testing::WithParamInterface<FailedStart> {};

// A start that fails says so in the language of the moment, logs why, and neither minimises
// nor patches.
TEST_P(FailedStartTest, ShowsWhyAndStaysOpen) {
    const FailedStart& c = GetParam();
    const auto client = root.path() / "game client";
    const auto exe = root.write("game client/system/ravel.exe", c.content);
    EnvGuard wineVariable("CORVANE_WINE", c.wine);
    useClientDirectory(client);
    start();
    form->setLanguage(c.language);

    click(kStartX, kStartY);
    EXPECT_EQ(control("STATUS").text, c.statusText);
    EXPECT_THAT(playerLog.text(),
                testing::HasSubstr("ERROR game start: corvane::ProgramStartError: cannot run "));
    EXPECT_THAT(playerLog.text(), testing::HasSubstr(c.logged));
    EXPECT_EQ(host.minimizeCount, 0);
    EXPECT_FALSE(patchRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedStartTest,
    testing::Values(FailedStart{"NotAProgram", "not a program", std::nullopt, 1,
                                "The game could not be started.", "ravel.exe: Exec format error"},
                    FailedStart{"NotAProgramRussian", "not a program", std::nullopt, 0,
                                "Не удалось запустить игру.", "ravel.exe: Exec format error"},
                    FailedStart{"WineMissing", "MZ\x90", "corvane-absent-wine", 1,
                                "The game could not be started: please install Wine.",
                                "corvane-absent-wine is not found in PATH"},
                    FailedStart{"WineMissingRussian", "MZ\x90", "/nonexistent/wine", 0,
                                "Не удалось запустить игру: установите Wine.",
                                "/nonexistent/wine: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFormCommands, StartWithTheClientMissingRunsACheckOfTheKindLastChosen) {
    start();
    click(kStartX, kStartY);
    EXPECT_TRUE(form->isCriticalCheck());
    EXPECT_TRUE(patchRunning());
    EXPECT_FALSE(form->updatesAllowed());
    click(kStartX, kStartY);  // the gate is closed now
    serveUntilIdle();
    EXPECT_EQ(requestsFor(kPatchList), 1u);

    form->scene.mouseUp(MouseButton::Left, kCheckX, kFullY);
    serveUntilIdle();
    click(kStartX, kStartY);
    EXPECT_FALSE(form->isCriticalCheck());
    EXPECT_TRUE(patchRunning());
    serveUntilIdle();
    EXPECT_EQ(requestsFor(kPatchList), 3u);
    EXPECT_EQ(host.minimizeCount, 0);
}

// The player removes the client folder while the launcher stands in it: the run fails like any
// other, with its error text and the buttons back, and writes nothing anywhere.
TEST_F(MainFormCommands, FullCheckWithTheClientFolderRemovedEndsOnTheErrorText) {
    const auto client = root.path() / "game client";
    useClientDirectory(client);
    server.route(kPatchList, Reply{.body = "[CRITICAL]\r\n\\a.txt;X\r\n[NORMAL]\r\n"});
    start();
    std::filesystem::remove_all(client);

    form->scene.mouseUp(MouseButton::Left, kCheckX, kFullY);
    serveUntilIdle();

    EXPECT_EQ(control("STATUS").text, "Error, please try late again");
    EXPECT_TRUE(control("UPDATE_BUTTON").visible);
    EXPECT_EQ(requestsFor(kPatchList), 0u);
    EXPECT_FALSE(std::filesystem::exists("/a.txt.zip"));
}

TEST_F(MainFormCommands, CancelWithNoRunDoesNothing) {
    start();
    form->CANCEL_BUTTONClick();
    EXPECT_TRUE(form->updatesAllowed());
    EXPECT_FALSE(control("CANCEL_BUTTON").visible);
}

TEST_F(MainFormCommands, CancelBreaksAStalledTransferAndReturnsOnceTheRunHasEnded) {
    server.route(kPatchList, Reply{.body = "0123456789", .stallAfter = 2});
    start();
    form->scene.mouseUp(MouseButton::Left, kCheckX, kFastY);
    serveUntilStalled();
    ASSERT_TRUE(control("CANCEL_BUTTON").visible);
    EXPECT_EQ(control("CANCEL_BUTTON").rect.y, 420);
    EXPECT_TRUE(control("UPDATE_BLOCK").visible);

    click(kCheckX, kFastY);
    EXPECT_TRUE(form->updatesAllowed());
    EXPECT_FALSE(control("CANCEL_BUTTON").visible);
    EXPECT_TRUE(control("FAST_BUTTON").visible);
    EXPECT_EQ(requestsFor(kPatchList), 1u);
}

}  // namespace
}  // namespace corvane::testkit
