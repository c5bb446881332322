#include "platform/Process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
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
    std::vector<std::string> environment;
    std::vector<char*> envp;

    Launch(std::string programPath, std::string directory, std::vector<std::string> args)
        : program(std::move(programPath)),
          workingDirectory(std::move(directory)),
          arguments(std::move(args)),
          environment(startedProgramEnvironment()) {
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        envp = environmentPointers(environment);
    }
};

// What the child reports through the pipe when it cannot become the program.
struct ChildFailure {
    enum Step : int { Fork, ChangeDirectory, Exec } step;
    int error;
};

[[noreturn]] void failInChild(int reportFd, ChildFailure::Step step) {
    ChildFailure failure{step, errno};
    ssize_t ignored = write(reportFd, &failure, sizeof failure);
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
        failInChild(reportFd, ChildFailure::ChangeDirectory);
    }
    execve(launch.program.c_str(), launch.argv.data(), launch.envp.data());
    failInChild(reportFd, ChildFailure::Exec);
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

// Nothing when the child wrote nothing before its end of the pipe closed, that is exec
// succeeded; otherwise what it reported.
std::optional<ChildFailure> readChildFailure(int fd) {
    ChildFailure failure{};
    while (true) {
        ssize_t got = read(fd, &failure, sizeof failure);
        if (got == 0) {
            return std::nullopt;
        }
        if (got == static_cast<ssize_t>(sizeof failure)) {
            return failure;
        }
        if (got > 0 || errno != EINTR) {
            return ChildFailure{ChildFailure::Fork, EIO};
        }
    }
}

// Why a program did not start; `atExec` when the program file itself could not run.
struct SpawnFailure {
    bool atExec;
    std::string reason;
};

std::string describe(const ChildFailure& failure, const Launch& launch) {
    const std::string reason = std::strerror(failure.error);
    switch (failure.step) {
        case ChildFailure::ChangeDirectory:
            return "cannot enter " + launch.workingDirectory + ": " + reason;
        case ChildFailure::Exec:
            return "cannot run " + launch.program + ": " + reason;
        case ChildFailure::Fork:
            break;
    }
    return "cannot start " + launch.program + ": " + reason;
}

// Starts the program through an intermediate child that exits at once: the program is adopted
// by init, so the launcher neither waits for it nor leaves a zombie behind, and no signal
// handler of the process is touched. Nothing when the program runs, otherwise why not.
std::optional<SpawnFailure> spawnDetached(const Launch& launch) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return SpawnFailure{false, "cannot start " + launch.program + ": " + std::strerror(errno)};
    }
    UniqueFd reportRead(fds[0]);
    UniqueFd reportWrite(fds[1]);

    pid_t intermediate = fork();
    if (intermediate < 0) {
        return SpawnFailure{false, "cannot start " + launch.program + ": " + std::strerror(errno)};
    }
    if (intermediate == 0) {
        pid_t program = fork();
        if (program < 0) {
            failInChild(reportWrite.get(), ChildFailure::Fork);
        }
        if (program == 0) {
            becomeProgram(launch, reportWrite.get());
        }
        _exit(0);
    }
    reportWrite.close();
    const bool intermediateOk = waitForExit(intermediate);
    if (std::optional<ChildFailure> failure = readChildFailure(reportRead.get())) {
        return SpawnFailure{failure->step == ChildFailure::Exec, describe(*failure, launch)};
    }
    if (!intermediateOk) {
        return SpawnFailure{false, "cannot start " + launch.program + ": the starter failed"};
    }
    return std::nullopt;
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

bool isWindowsProgram(const std::string& path) {
    UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    char start[2] = {};
    return file.get() >= 0 && read(file.get(), start, sizeof start) == 2 && start[0] == 'M' &&
           start[1] == 'Z';
}

void ensureOwnerMayExecute(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        throw ProgramStartError(ProgramStartError::Kind::CannotRun,
                                "cannot read the mode of " + path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode) || (status.st_mode & S_IXUSR) != 0) {
        return;
    }
    if (chmod(path.c_str(), (status.st_mode & 07777) | S_IXUSR) != 0) {
        throw ProgramStartError(ProgramStartError::Kind::CannotRun,
                                "cannot make " + path + " executable: " + std::strerror(errno));
    }
}

void startProgram(const std::string& path, const std::string& workingDirectory,
                  const std::string& wine) {
    using Kind = ProgramStartError::Kind;
    if (path.empty()) {
        throw ProgramStartError(Kind::CannotRun, "cannot run a program without a name");
    }
    std::error_code error;
    // Resolved here because the child changes directory before exec.
    const std::string program = std::filesystem::absolute(path, error).string();
    if (error) {
        throw ProgramStartError(Kind::CannotRun, "cannot run " + path + ": " + error.message());
    }
    if (wine.empty() || !isWindowsProgram(program)) {
        if (std::optional<SpawnFailure> failure =
                spawnDetached(Launch(program, workingDirectory, {path}))) {
            throw ProgramStartError(Kind::CannotRun, failure->reason);
        }
        return;
    }
    const std::string runner = wine.find('/') == std::string::npos
                                   ? findInPath(wine)
                                   : std::filesystem::absolute(wine, error).string();
    if (runner.empty() || error) {
        throw ProgramStartError(Kind::NoWine, "cannot run the Windows program " + program + ": " +
                                                  wine + " is not found in PATH");
    }
    if (std::optional<SpawnFailure> failure =
            spawnDetached(Launch(runner, workingDirectory, {runner, program}))) {
        throw ProgramStartError(
            failure->atExec ? Kind::NoWine : Kind::CannotRun,
            "cannot run the Windows program " + program + ": " + failure->reason);
    }
}

namespace {

// The values that the launcher's own variables had when it set them; none: unset then.
std::mutex ownVariablesMutex;
std::map<std::string, std::optional<std::string>> ownVariables;

}  // namespace

void setOwnEnvironmentVariable(const std::string& name, const std::string& value) {
    std::lock_guard lock(ownVariablesMutex);
    if (!ownVariables.contains(name)) {
        const char* given = std::getenv(name.c_str());
        ownVariables[name] = given != nullptr ? std::optional<std::string>(given) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::string> startedProgramEnvironment() {
    std::lock_guard lock(ownVariablesMutex);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string name(text.substr(0, text.find('=')));
        if (!ownVariables.contains(name)) {
            environment.emplace_back(text);
        }
    }
    for (const auto& [name, given] : ownVariables) {
        if (given) {
            environment.push_back(name + "=" + *given);
        }
    }
    return environment;
}

std::vector<char*> environmentPointers(std::vector<std::string>& environment) {
    std::vector<char*> pointers;
    for (std::string& entry : environment) {
        pointers.push_back(entry.data());
    }
    pointers.push_back(nullptr);
    return pointers;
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
