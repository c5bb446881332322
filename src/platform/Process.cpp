#include "platform/Process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/FileKit.h"

namespace corvane {

namespace {

// Everything the child needs, prepared before fork: between fork and exec only
// async-signal-safe calls are allowed, so no allocation happens there.
struct Launch {
    std::string program;
    std::string workingDirectory;
    std::vector<std::string> arguments;
    std::vector<char*> argv;

    Launch(std::string programPath, std::string directory, std::vector<std::string> args)
        : program(std::move(programPath)),
          workingDirectory(std::move(directory)),
          arguments(std::move(args)) {
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
    }
};

[[noreturn]] void failInChild(int reportFd) {
    int error = errno;
    ssize_t ignored = write(reportFd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// Runs in the grandchild: becomes the program or reports why not.
[[noreturn]] void becomeProgram(const Launch& launch, int reportFd) {
    setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The launcher's descriptors are not handed to the program; the report pipe closes on exec
    // as well, which is how the launcher learns that exec succeeded.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (!launch.workingDirectory.empty() && chdir(launch.workingDirectory.c_str()) != 0) {
        failInChild(reportFd);
    }
    execv(launch.program.c_str(), launch.argv.data());
    failInChild(reportFd);
}

bool waitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// True when the child wrote nothing before its end of the pipe closed, that is exec succeeded.
bool readNoFailure(int fd) {
    int error = 0;
    while (true) {
        ssize_t got = read(fd, &error, sizeof error);
        if (got == 0) {
            return true;
        }
        if (got > 0) {
            return false;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// Starts the program through an intermediate child that exits at once: the program is adopted
// by init, so the launcher neither waits for it nor leaves a zombie behind, and no signal
// handler of the process is touched.
bool spawnDetached(const Launch& launch) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    UniqueFd reportRead(fds[0]);
    UniqueFd reportWrite(fds[1]);

    pid_t intermediate = fork();
    if (intermediate < 0) {
        return false;
    }
    if (intermediate == 0) {
        pid_t program = fork();
        if (program < 0) {
            failInChild(reportWrite.get());
        }
        if (program == 0) {
            becomeProgram(launch, reportWrite.get());
        }
        _exit(0);
    }
    reportWrite.close();
    bool intermediateOk = waitForExit(intermediate);
    bool execOk = readNoFailure(reportRead.get());
    return intermediateOk && execOk;
}

std::string findInPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        std::size_t colon = folders.find(':');
        std::filesystem::path folder(folders.substr(0, colon));
        // Relative entries would resolve against the client directory, which holds downloads.
        if (folder.is_absolute()) {
            std::filesystem::path candidate = folder / name;
            if (access(candidate.c_str(), X_OK) == 0) {
                return candidate.string();
            }
        }
        if (colon == std::string_view::npos) {
            return {};
        }
        folders.remove_prefix(colon + 1);
    }
}

std::mutex shellOpenHandlerMutex;
std::function<bool(const std::string&)> shellOpenHandler;

}  // namespace

bool startProgram(const std::string& path, const std::string& workingDirectory) {
    std::error_code error;
    // Resolved here because the child changes directory before exec.
    std::filesystem::path program = std::filesystem::absolute(path, error);
    if (error || path.empty()) {
        return false;
    }
    return spawnDetached(Launch(program.string(), workingDirectory, {path}));
}

void shellOpen(const std::string& target) {
    std::function<bool(const std::string&)> handler;
    {
        std::lock_guard lock(shellOpenHandlerMutex);
        handler = shellOpenHandler;
    }
    if (handler && handler(target)) {
        return;
    }
    std::string opener = findInPath("xdg-open");
    if (opener.empty()) {
        return;
    }
    spawnDetached(Launch(opener, {}, {opener, target}));
}

void setShellOpenHandler(std::function<bool(const std::string&)> handler) {
    std::lock_guard lock(shellOpenHandlerMutex);
    shellOpenHandler = std::move(handler);
}

}  // namespace corvane
