#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

// A program that could not be started, with the system's reason.
class ProgramStartError : public std::runtime_error {
  public:
    // NoWine: the program is a Windows program and the Wine named to run it cannot run.
    enum class Kind { CannotRun, NoWine };
    ProgramStartError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// Starts the program at `path` (no shell), with `workingDirectory` as its working directory,
// detached from the launcher; returns once the program runs or throws ProgramStartError. A
// relative `path` is taken from the current directory; an empty `workingDirectory` keeps the
// current one. A Windows program (a file that begins with "MZ") runs as `wine <path>`, where
// `wine` is a path or a name looked up in PATH; with an empty `wine` every file runs directly.
void startProgram(const std::string& path, const std::string& workingDirectory,
                  const std::string& wine = {});

// True when the file begins with the two bytes "MZ" of a Windows program.
bool isWindowsProgram(const std::string& path);

// Gives the file's owner the right to execute it when the owner lacks it; the other bits stay.
// Throws ProgramStartError when the mode cannot be read or changed.
void ensureOwnerMayExecute(const std::string& path);

// Sets an environment variable that the launcher needs for itself alone (its web view's). The
// programs it starts (the game, the desktop's opener, the script host) get the variable as the
// launcher was given it, or not at all.
void setOwnEnvironmentVariable(const std::string& name, const std::string& value);
// The environment of a program the launcher starts, as "NAME=value" texts.
std::vector<std::string> startedProgramEnvironment();
// The texts' pointers with a null pointer after them, as exec takes an environment.
std::vector<char*> environmentPointers(std::vector<std::string>& environment);

// Asks the desktop to open a file or an address (xdg-open), detached; the result is ignored.
void shellOpen(const std::string& target);

// Lets another component take some of shellOpen's targets (the self-update part runs its
// generated scripts through its own script host): a handler that returns true has taken the
// target and xdg-open is not asked. An empty handler removes it.
void setShellOpenHandler(std::function<bool(const std::string&)> handler);

}  // namespace corvane
