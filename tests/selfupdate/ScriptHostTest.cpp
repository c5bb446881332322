/*
 * Feeds generated and hand-written installer scripts to the script host and checks what it would
 * do. commandScriptOf finds the command script's path in the VBS text, runCommandScript carries
 * out the command lines through a set of ScriptActions, and runScriptFile chains the two from a
 * file on disk. ScriptRecorder supplies actions that write down each request, so no launcher is
 * moved or started in those tests. The last tests call moveReplacing on real files, within one
 * file system and across two.
 */
#include "platform/ScriptHost.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "selfupdate/InstallerScripts.h"
#include "selfupdate/SelfUpdateFiles.h"
#include "support/TextEncoding.h"
#include "testkit/EnvGuard.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::EnvGuard;

// Records what a script asks for instead of doing it; waits take no time.
struct ScriptRecorder {
    // One entry for each request in the order the host made it, so that a comparison checks the
    // order as well as the paths.
    std::vector<std::string> events;
    // The answer the recorded move gives; set it to false to play a move that failed.
    bool moveSucceeds = true;

    // The actions keep a pointer to this recorder, which therefore has to outlive them and stay
    // where it is.
    ScriptActions actions() {
        return ScriptActions{
            .wait = [this](int seconds) { events.push_back("wait " + std::to_string(seconds)); },
            .move =
                [this](const std::string& from, const std::string& to) {
                    events.push_back("move " + from + " -> " + to);
                    return moveSucceeds;
                },
            .start = [this](const std::string& program) { events.push_back("start " + program); },
            .report = [this](const std::string& message) { events.push_back("report " + message); },
        };
    }
};

TEST(ScriptHost, VbsNamesTheCommandScriptInTheProfileFolderWithABlank) {
    EnvGuard profile("USERPROFILE", "/home/my dir");
    // The doubled quotes in the VBS line stand for real quotes around the path, which keep "my
    // dir" in one piece. The host also turns the backslash before the file name into a slash.
    EXPECT_EQ(commandScriptOf(fromCp866(installerVbsText())), "/home/my dir/Installer.cmd");
}

TEST(ScriptHost, ProfileFolderFallsBackToHome) {
    EnvGuard profile("USERPROFILE", std::nullopt);
    EnvGuard home("HOME", "/home/p");
    EXPECT_EQ(commandScriptOf(fromCp866(installerVbsText())), "/home/p/Installer.cmd");
}

TEST(ScriptHost, UnquotedScriptPathBreaksOnABlankAndUnknownVbsLinesStop) {
    EnvGuard profile("USERPROFILE", "/home/my dir");
    const std::string create = "Set WshShell = CreateObject(\"WScript.Shell\")\r\n";
    // Without the inner quotes the expanded path would end at the blank, as "/home/my", so the
    // host reports an error instead of running a wrong file.
    EXPECT_THROW(
        commandScriptOf(create + "WshShell.Run \"cmd.exe /c %UserProfile%\\Installer.cmd\", 0, "
                                 "true\r\n"),
        ScriptError);
    // The path is quoted properly here, but the window style is 1 where the generated line has 0.
    EXPECT_THROW(
        commandScriptOf(create + "WshShell.Run \"cmd.exe /c \"\"x\\y.cmd\"\"\", 1, true\r\n"),
        ScriptError);
    EXPECT_THROW(commandScriptOf(create + "MsgBox \"hi\"\r\n"), ScriptError);
}

TEST(ScriptHost, GeneratedCommandScriptMovesAndStartsTheExactPaths) {
    // A round trip through both sides. The writer encodes the name in CP866 and doubles the
    // percent sign, and the host has to undo both and arrive at the folder given here.
    const std::string cmd = installerCmdText(
        "/home/Иван 100%", [] { return "/g/a b"; }, "Corvane.exe");
    ScriptRecorder recorder;
    runCommandScript(fromCp866(cmd), recorder.actions());
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"wait 2",
                                        "move /home/Иван 100%/Corvane.exe -> /g/a b/Corvane.exe",
                                        "wait 2", "start /g/a b/Corvane.exe"}));
}

// Paths reach the script as data: shell characters stay part of the path, and a path that the
// command script cannot carry (a quote or a line break would end the quoted path and let the
// rest of it run as script) is refused before any script is written.
TEST(ScriptHost, ClientDirectoryIsDataNeverScript) {
    struct Case {
        std::string client;
        // True if the script writer must reject the folder, false if the folder must come out of
        // the host unchanged.
        bool refused;
    };
    for (const Case& c :
         {Case{"/g/a;b $(touch x) `id` & | > 'q'", false}, Case{"/g/a\"b\"c", true},
          Case{"/g/x\"\r\nstart \"\" \"/evil", true}, Case{"/g/x\nstart \"\" \"/evil", true}}) {
        SCOPED_TRACE(c.client);
        std::string cmd;
        try {
            cmd = installerCmdText(
                "/p", [&] { return c.client; }, "Corvane.exe");
        } catch (const SelfUpdateFileError&) {
            EXPECT_TRUE(c.refused);
            // A refused folder leaves no script to run.
            continue;
        }
        // Reached when a script was written, so a folder that should have been refused but was
        // accepted fails here.
        EXPECT_FALSE(c.refused);
        ScriptRecorder recorder;
        runCommandScript(fromCp866(cmd), recorder.actions());
        EXPECT_EQ(recorder.events,
                  (std::vector<std::string>{"wait 2",
                                            "move /p/Corvane.exe -> " + c.client + "/Corvane.exe",
                                            "wait 2", "start " + c.client + "/Corvane.exe"}));
    }
    // The profile folder goes through the same refusal as the client folder.
    EXPECT_THROW(installerCmdText(
                     "/home/a\"b", [] { return "/c"; }, "Corvane.exe"),
                 SelfUpdateFileError);
}

TEST(ScriptHost, FailedMoveIsReportedAndTheScriptGoesOn) {
    ScriptRecorder recorder;
    recorder.moveSucceeds = false;
    // Written by hand without waits, so the three events are the move, its report and the start.
    runCommandScript("move /Y \"/p\\A\" \"/c\\A\"\r\nstart \"\" \"/c\\A\"\r\n", recorder.actions());
    ASSERT_EQ(recorder.events.size(), 3u);
    EXPECT_EQ(recorder.events[1], "report cannot move /p/A to /c/A");
    // The start still follows a failed move, so the player gets the launcher that was there
    // before.
    EXPECT_EQ(recorder.events[2], "start /c/A");
}

TEST(ScriptHost, UnknownLineStopsTheScriptThere) {
    // Each line is an unknown command or a near miss of a known one: a wait that is no number, a
    // start without its empty title, a move without /Y, and a path with its closing quote missing.
    for (const std::string bad : {"del \"/c\\A\"", "Timeout /t x /nobreak", "start \"/c\\A\"",
                                  "move \"/p\\A\" \"/c\\A\"", "move /Y \"/p\\A \"/c\\A\""}) {
        ScriptRecorder recorder;
        // The bad line is the third, after the echo and the wait, and a valid start follows it to
        // show that nothing behind the error runs.
        const std::string script =
            "@echo off\r\nTimeout /t 2 /nobreak >nul\r\n" + bad + "\r\nstart \"\" \"/c\\A\"\r\n";
        try {
            runCommandScript(script, recorder.actions());
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const ScriptError& error) {
            // The message has to name the line number, which is why the test catches the error
            // itself instead of using EXPECT_THROW.
            EXPECT_NE(std::string(error.what()).find("line 3"), std::string::npos) << error.what();
        }
        // The wait before the bad line was carried out, so lines take effect as they are reached
        // and there is no check of the whole script beforehand.
        EXPECT_EQ(recorder.events, std::vector<std::string>{"wait 2"}) << bad;
    }
}

TEST(ScriptHost, RunsTheScriptFilesOfTheProfileFolder) {
    testkit::TempDir profile;
    // The VBS text names its command script through %UserProfile%, so the variable must point at
    // the folder the files are written to.
    EnvGuard profileVariable("USERPROFILE", profile.path().string());
    profile.write("Installer.cmd",
                  installerCmdText(
                      profile.path().string(), [] { return "/c"; }, "Corvane.exe"));
    const fs::path vbs = profile.write("Installer.vbs", installerVbsText());
    ScriptRecorder recorder;
    runScriptFile(vbs, recorder.actions());
    ASSERT_EQ(recorder.events.size(), 4u);
    EXPECT_EQ(recorder.events[1],
              "move " + profile.path().string() + "/Corvane.exe -> /c/Corvane.exe");

    // The VBS file is still there, but the command script it names is gone.
    fs::remove(profile.path() / "Installer.cmd");
    EXPECT_THROW(runScriptFile(vbs, recorder.actions()), ScriptError);
}

TEST(ScriptHost, MoveReplacesAReadOnlyTargetAndMakesItExecutable) {
    testkit::TempDir dir;
    const fs::path from = dir.write("new/Corvane.exe", "new launcher");
    const fs::path to = dir.write("client/Corvane.exe", "old launcher");
    // Takes away write permission on the old launcher. Replacing it by a rename needs permission
    // on its folder and not on the file itself.
    fs::permissions(to, fs::perms::owner_read);
    EXPECT_TRUE(moveReplacing(from, to));
    EXPECT_EQ(testkit::TempDir::read(to), "new launcher");
    EXPECT_FALSE(fs::exists(from));
    EXPECT_NE(fs::status(to).permissions() & fs::perms::owner_exec, fs::perms::none);
    // The source went away with the first move, so the second returns false and must leave the
    // target as it is.
    EXPECT_FALSE(moveReplacing(from, to));
    EXPECT_EQ(testkit::TempDir::read(to), "new launcher");
}

dev_t deviceOf(const fs::path& path) {
    // The word struct is needed because stat is also the name of a function. A failed call gives 0
    // as the device.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

// A profile folder on another file system than the client folder: the launcher is copied in
// beside the target and renamed over it, so the target is never half a launcher.
TEST(ScriptHost, MoveAcrossFileSystemsReplacesTheTargetWhole) {
    testkit::TempDir client;
    const fs::path to = client.write("Corvane.exe", "old launcher");
    const fs::path otherDevice = "/dev/shm";
    // A rename cannot cross file systems, so the test proves that the copying path is taken by
    // demanding two different devices.
    ASSERT_TRUE(fs::is_directory(otherDevice) && deviceOf(otherDevice) != deviceOf(client.path()))
        << "the test needs /dev/shm on a file system of its own";
    // The process id keeps test programs that run at the same time from using the same file in the
    // shared folder.
    const fs::path from = otherDevice / ("corvane-move-" + std::to_string(::getpid()));
    const std::string launcher(300 * 1024, 'L');
    // The temporary stream is closed at the end of this statement, so all 307200 bytes are written
    // before the move begins.
    std::ofstream(from, std::ios::binary) << launcher;

    // The target's folder does not exist, so the copy beside the target cannot even be created.
    EXPECT_FALSE(moveReplacing(from, client.path() / "missing" / "Corvane.exe"));
    EXPECT_TRUE(fs::exists(from)) << "a failed copy keeps the download";

    EXPECT_TRUE(moveReplacing(from, to));
    EXPECT_EQ(testkit::TempDir::read(to), launcher);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_NE(fs::status(to).permissions() & fs::perms::owner_exec, fs::perms::none);
    // The one entry left is the target, so the copy made beside it was renamed and not left
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(client.path()), fs::directory_iterator()), 1)
        << "nothing is left beside the target";
}

}  // namespace
}  // namespace corvane
