#include "platform/Process.h"

#include <fcntl.h>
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

#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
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

    bool started = startProgram(script.string(), workingDirectory.string() + "/");
    close(leaked);

    EXPECT_TRUE(started);
    EXPECT_TRUE(noChildLeft()) << "the launcher keeps no child to reap";
    std::optional<std::string> report = waitForFile(result);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, workingDirectory.string() + "\n" + script.string() + "\nclosed\n");
}

TEST(ProcessTest, ARelativePathIsTakenFromTheCurrentDirectory) {
    TempDir dir;
    fs::path result = dir.path() / "result.txt";
    writeScript(dir, "client/system/game.sh", reportTo(result, "pwd"));
    fs::create_directories(dir.path() / "elsewhere");
    testkit::CurrentDirGuard inClient(dir.path() / "client");

    EXPECT_TRUE(startProgram("system/game.sh", (dir.path() / "elsewhere").string()));
    std::optional<std::string> report = waitForFile(result);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (dir.path() / "elsewhere").string() + "\n");
}

TEST(ProcessTest, ReportsAProgramThatCannotStart) {
    TempDir dir;
    fs::path plainFile = dir.write("system/readme.txt", "not a program\n");
    fs::path script = writeScript(dir, "system/game.sh", "exit 0\n");
    struct Case {
        const char* name;
        std::string path;
        std::string workingDirectory;
    };
    const Case cases[] = {
        {"missing program", (dir.path() / "system/absent.exe").string(), dir.path().string()},
        {"not executable", plainFile.string(), dir.path().string()},
        {"a folder", (dir.path() / "system").string(), dir.path().string()},
        {"empty path", "", dir.path().string()},
        {"missing working directory", script.string(), (dir.path() / "absent").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(startProgram(c.path, c.workingDirectory));
        EXPECT_TRUE(noChildLeft());
    }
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
