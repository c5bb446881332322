#include "platform/Process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "testkit/EnvGuard.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::EnvGuard;
using testkit::TempDir;

fs::path writeScript(const TempDir& dir, const std::string& relative, const std::string& body) {
    fs::path script = dir.write(relative, "#!/bin/sh\n" + body);
    fs::permissions(script, fs::perms::owner_exec, fs::perm_options::add);
    return script;
}

// The started program is a real process of its own: wait for its result file, within bounds.
std::optional<std::string> waitForFile(const fs::path& file) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (fs::exists(file)) {
            return TempDir::read(file);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Writes its result to a temporary name first and renames it, so a reader never sees half.
std::string reportTo(const fs::path& result, const std::string& command) {
    return command + " > \"" + result.string() + ".part\" && mv \"" + result.string() +
           ".part\" \"" + result.string() + "\"\n";
}

bool noChildLeft() {
    errno = 0;
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(ProcessTest, StartsTheProgramDetachedInItsWorkingDirectory) {
    TempDir dir;
    fs::path result = dir.path() / "result.txt";
    // A descriptor of the launcher that the program must not inherit, placed high so that the
    // shell does not reuse its number.
    int leaked = fcntl(STDERR_FILENO, F_DUPFD, 200);
    ASSERT_GE(leaked, 0);
    fs::path script = writeScript(
        dir, "game folder/system/run me.sh",
        reportTo(result, "{ pwd; echo \"$0\"; [ -e /proc/$$/fd/" + std::to_string(leaked) +
                             " ] && echo inherited || echo closed; }"));
    fs::path workingDirectory = dir.path() / "game folder" / "system";

    EXPECT_NO_THROW(startProgram(script.string(), workingDirectory.string() + "/"));
    close(leaked);

    EXPECT_TRUE(noChildLeft()) << "the launcher keeps no child to reap";
    std::optional<std::string> report = waitForFile(result);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, workingDirectory.string() + "\n" + script.string() + "\nclosed\n");
}

// The web view's variables are the launcher's alone: the game gets what the launcher was given.
TEST(ProcessTest, TheLaunchersOwnVariablesAreNotHandedToItsPrograms) {
    TempDir dir;
    const fs::path result = dir.path() / "result.txt";
    EnvGuard given("CORVANE_TEST_GIVEN_FLAGS", "--from-the-player");
    EnvGuard unset("CORVANE_TEST_OWN_SANDBOX", std::nullopt);
    EnvGuard other("CORVANE_TEST_OTHER", "kept");
    setOwnEnvironmentVariable("CORVANE_TEST_GIVEN_FLAGS", "--from-the-player --disable-gpu");
    setOwnEnvironmentVariable("CORVANE_TEST_OWN_SANDBOX", "1");
    EXPECT_STREQ(std::getenv("CORVANE_TEST_OWN_SANDBOX"), "1");

    const fs::path script =
        writeScript(dir, "system/game.sh",
                    reportTo(result,
                             "{ echo \"flags=$CORVANE_TEST_GIVEN_FLAGS\"; "
                             "echo \"sandbox=${CORVANE_TEST_OWN_SANDBOX-unset}\"; "
                             "echo \"other=$CORVANE_TEST_OTHER\"; }"));
    EXPECT_NO_THROW(startProgram(script.string(), (dir.path() / "system").string()));
    const std::optional<std::string> report = waitForFile(result);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, "flags=--from-the-player\nsandbox=unset\nother=kept\n");
}

TEST(ProcessTest, ARelativePathIsTakenFromTheCurrentDirectory) {
    TempDir dir;
    fs::path result = dir.path() / "result.txt";
    writeScript(dir, "client/system/game.sh", reportTo(result, "pwd"));
    fs::create_directories(dir.path() / "elsewhere");
    testkit::CurrentDirGuard inClient(dir.path() / "client");

    EXPECT_NO_THROW(startProgram("system/game.sh", (dir.path() / "elsewhere").string()));
    std::optional<std::string> report = waitForFile(result);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (dir.path() / "elsewhere").string() + "\n");
}

TEST(ProcessTest, ReportsAProgramThatCannotStart) {
    TempDir dir;
    fs::path plainFile = dir.write("system/readme.txt", "not a program\n");
    fs::path script = writeScript(dir, "system/game.sh", "exit 0\n");
    fs::path windowsProgram = dir.write("system/game.exe", "MZ\x90\0");
    struct Case {
        const char* name;
        std::string path;
        std::string workingDirectory;
        std::string wine;
        ProgramStartError::Kind kind;
        std::string reason;
    };
    using enum ProgramStartError::Kind;
    const std::string here = dir.path().string();
    const Case cases[] = {
        {"missing program", here + "/system/absent.exe", here, "", CannotRun,
         "cannot run " + here + "/system/absent.exe: No such file or directory"},
        {"not executable", plainFile.string(), here, "", CannotRun,
         "cannot run " + plainFile.string() + ": Permission denied"},
        {"a folder", here + "/system", here, "", CannotRun, ": Permission denied"},
        {"empty path", "", here, "", CannotRun, "cannot run a program without a name"},
        {"missing working directory", script.string(), here + "/absent", "", CannotRun,
         "cannot enter " + here + "/absent: No such file or directory"},
        {"Windows program without Wine", windowsProgram.string(), here, "", CannotRun,
         "cannot run " + windowsProgram.string() + ": Permission denied"},
        {"Wine not in PATH", windowsProgram.string(), here, "corvane-absent-wine", NoWine,
         "corvane-absent-wine is not found in PATH"},
        {"Wine path that does not exist", windowsProgram.string(), here, here + "/bin/wine", NoWine,
         "cannot run " + here + "/bin/wine: No such file or directory"},
        {"Wine in a missing working directory", windowsProgram.string(), here + "/absent",
         "/bin/true", CannotRun, "cannot enter " + here + "/absent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            startProgram(c.path, c.workingDirectory, c.wine);
            ADD_FAILURE() << "started";
        } catch (const ProgramStartError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_THAT(error.what(), testing::HasSubstr(c.reason));
        }
        EXPECT_TRUE(noChildLeft());
    }
}

// A Windows program runs as `wine <program>` in its working folder with the launcher's
// environment; Wine is a name looked up in PATH or a path. Any other file runs directly.
TEST(ProcessTest, AWindowsProgramRunsThroughWine) {
    TempDir dir;
    fs::path result = dir.path() / "result.txt";
    fs::path wine = writeScript(
        dir, "bin/wine",
        reportTo(result,
                 "{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; echo \"$WINEPREFIX\"; }"));
    fs::path program = dir.write("client/system/ravel.exe", "MZ\x90\0\3\0\0\0");
    fs::path native = writeScript(dir, "client/system/native.sh", reportTo(result, "echo native"));
    const std::string system = (dir.path() / "client" / "system").string() + "/";
    EnvGuard path("PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin");
    EnvGuard prefix("WINEPREFIX", (dir.path() / "prefix").string());

    for (const std::string& named : {std::string("wine"), wine.string()}) {
        SCOPED_TRACE(named);
        fs::remove(result);
        EXPECT_NO_THROW(startProgram(program.string(), system, named));
        std::optional<std::string> report = waitForFile(result);
        ASSERT_TRUE(report);
        EXPECT_EQ(*report, system.substr(0, system.size() - 1) + "\n[" + program.string() + "]\n" +
                               (dir.path() / "prefix").string() + "\n");
    }
    fs::remove(result);
    EXPECT_NO_THROW(startProgram(native.string(), system, "wine"));
    EXPECT_EQ(waitForFile(result), "native\n");
    EXPECT_TRUE(noChildLeft());
}

TEST(ProcessTest, EnsuresTheOwnerMayExecuteAndKeepsTheOtherBits) {
    TempDir dir;
    fs::path file = dir.write("system/ravel.exe", "#!/bin/sh\n");
    for (auto [before, after] : {std::pair{0644, 0744}, {0600, 0700}, {0755, 0755}, {0700, 0700}}) {
        SCOPED_TRACE(before);
        ASSERT_EQ(chmod(file.c_str(), static_cast<mode_t>(before)), 0);
        ensureOwnerMayExecute(file.string());
        struct stat status {};
        ASSERT_EQ(stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, static_cast<mode_t>(after));
    }
    EXPECT_THROW(ensureOwnerMayExecute((dir.path() / "absent").string()), ProgramStartError);
}

// Puts a fake xdg-open first on PATH for the life of the object.
class FakeOpener {
  public:
    explicit FakeOpener(const TempDir& dir, const fs::path& result)
        : previous_(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "") {
        writeScript(dir, "bin/xdg-open",
                    reportTo(result, "for argument in \"$@\"; do echo \"[$argument]\"; done"));
        setenv("PATH", ((dir.path() / "bin").string() + ":" + previous_).c_str(), 1);
    }
    ~FakeOpener() { setenv("PATH", previous_.c_str(), 1); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

  private:
    std::string previous_;
};

TEST(ProcessTest, ShellOpenHandsTheTargetToTheHandlerOrToTheDesktop) {
    TempDir dir;
    fs::path result = dir.path() / "opened.txt";
    FakeOpener opener(dir, result);
    std::string taken;
    setShellOpenHandler([&](const std::string& target) {
        if (target.ends_with(".vbs")) {
            taken = target;
            return true;
        }
        return false;
    });

    shellOpen("/home/a user/Installer.vbs");
    shellOpen("http://127.0.0.1:8478/a page; rm -rf x");
    setShellOpenHandler(nullptr);

    EXPECT_EQ(taken, "/home/a user/Installer.vbs");
    std::optional<std::string> report = waitForFile(result);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, "[http://127.0.0.1:8478/a page; rm -rf x]\n")
        << "one argument, no shell, and the handler's target not opened";
}

}  // namespace
}  // namespace corvane
