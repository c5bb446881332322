/*
 * Compares the text of the two generated installer scripts byte for byte, since another program
 * interprets it later. installerCmdText builds the command script from the profile folder, a
 * callback that yields the client folder, and the file names, while installerVbsText returns a
 * fixed launcher for it. Paths go through a conversion to CP866 and a doubling of percent signs,
 * and a path that cannot survive this is refused with ScriptPathError instead of being altered.
 */
#include "selfupdate/InstallerScripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// Wraps a fixed client folder in the callback that installerCmdText expects and leaves out the
// target name, so the target has the same name as the download.
std::string installerCmdFor(const std::string& profile, const std::string& client) {
    return installerCmdText(
        profile, [&] { return client; }, "Corvane.exe");
}

TEST(InstallerScripts, CommandScriptHasItsFiveLinesWithCrLf) {
    EXPECT_EQ(installerCmdFor("/home/p", "/games/c"),
              "@echo off\r\n"
              "Timeout /t 2 /nobreak >nul\r\n"
              "move /Y \"/home/p\\Corvane.exe\" \"/games/c\\Corvane.exe\"\r\n"
              "Timeout /t 2 /nobreak >nul\r\n"
              "start \"\" \"/games/c\\Corvane.exe\"\r\n");
}

TEST(InstallerScripts, VbsQuotesTheCommandScriptPath) {
    EXPECT_EQ(installerVbsText(),
              "Set WshShell = CreateObject(\"WScript.Shell\")\r\n"
              "WshShell.Run \"cmd.exe /c \"\"%UserProfile%\\Installer.cmd\"\"\", 0, true\r\n");
}

TEST(InstallerScripts, PathsAreWrittenInCp866) {
    // "Иван" in CP866 is 88 A2 A0 AD.
    const std::string script = installerCmdFor("/home/Иван №1", "/c");
    // The sign № becomes the single byte FC. The literal is split after it because a hex escape
    // takes every hex digit that follows, and the "1" of the path would become part of it.
    EXPECT_NE(script.find("move /Y \"/home/\x88\xA2\xA0\xAD \xFC"
                          "1\\Corvane.exe\""),
              std::string::npos)
        << script;
}

// The name becomes the suffix of the test name, so it may hold only letters, digits and
// underscores.
struct UncarriedPath {
    const char* name;
    std::string profile;
    std::string client;
};

class UncarriedPathTest : public testing::TestWithParam<UncarriedPath> {};

// Each of these would name another file than the real one once written, or end the quoted path.
TEST_P(UncarriedPathTest, IsRefusedInsteadOfWritten) {
    // The table spoils one of the two folders at a time, so both the profile and the client path
    // are shown to be checked.
    EXPECT_THROW(installerCmdFor(GetParam().profile, GetParam().client), ScriptPathError);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UncarriedPathTest,
    testing::Values(UncarriedPath{"profileWithAccent", "/home/josé", "/c"},
                    UncarriedPath{"clientWithAccent", "/home/p", "/games/Spiele é"},
                    UncarriedPath{"cjkAndEmoji", "/home/日本😀", "/c"},
                    UncarriedPath{"bytesThatAreNotUtf8", "/home/\xff\xfe", "/c"},
                    UncarriedPath{"quote", "/home/p", "/games/a\" & calc \""},
                    UncarriedPath{"carriageReturn", "/home/p\r", "/c"},
                    UncarriedPath{"lineFeed", "/home/p", "/games/x\nstart evil"}),
    [](const testing::TestParamInfo<UncarriedPath>& info) { return info.param.name; });

TEST(InstallerScripts, PercentInAPathIsDoubled) {
    // In a batch file a single percent sign can start a variable. "100%" has to be written as
    // "100%%" and "%PATH%" as "%%PATH%%", or cmd would put the variable's value into the path.
    const std::string script = installerCmdFor("/home/100%", "/g/%PATH%");
    EXPECT_NE(script.find("\"/home/100%%\\Corvane.exe\" \"/g/%%PATH%%\\Corvane.exe\""),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("start \"\" \"/g/%%PATH%%\\Corvane.exe\""), std::string::npos);
}

// The running launcher's own file is the target, whatever its name; the downloaded file keeps
// the host's name.
TEST(InstallerScripts, TargetOfAnotherNameIsMovedOverAndStarted) {
    EXPECT_EQ(installerCmdText(
                  "/home/p", [] { return std::string("/opt/my games"); }, "Corvane.exe", "corvane"),
              "@echo off\r\n"
              "Timeout /t 2 /nobreak >nul\r\n"
              "move /Y \"/home/p\\Corvane.exe\" \"/opt/my games\\corvane\"\r\n"
              "Timeout /t 2 /nobreak >nul\r\n"
              "start \"\" \"/opt/my games\\corvane\"\r\n");
    // The script host splits folder and name at the last backslash.
    EXPECT_THROW(installerCmdText(
                     "/p", [] { return std::string("/opt"); }, "Corvane.exe", "a\\b"),
                 ScriptPathError);
}

TEST(InstallerScripts, ClientDirectoryIsReadForEachLineThatNamesIt) {
    // The two answers differ to show which line got which read: the move line takes the first and
    // the start line the second. A third read would make at() throw.
    std::vector<std::string> answers = {"/first", "/second"};
    std::size_t reads = 0;
    const std::string script = installerCmdText(
        "/p", [&] { return answers.at(reads++); }, "Corvane.exe");
    EXPECT_EQ(reads, 2u);
    EXPECT_NE(script.find("\"/p\\Corvane.exe\" \"/first\\Corvane.exe\"\r\n"), std::string::npos);
    EXPECT_NE(script.find("start \"\" \"/second\\Corvane.exe\"\r\n"), std::string::npos);
}

}  // namespace
}  // namespace corvane
