#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane {

// Stands in on POSIX for the script host and the command interpreter that run the launcher's
// replacement scripts (Installer.vbs, which runs Installer.cmd). It understands the lines those
// scripts are made of and nothing else: any other line is an error and stops the run.

// A line that the script host does not understand, or a script it cannot read.
class ScriptError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What running a script does to the system; tests put recorders in place of these.
struct ScriptActions {
    std::function<void(int seconds)> wait;
    // Moves `from` over `to`; false when it failed (the script goes on all the same).
    std::function<bool(const std::string& from, const std::string& to)> move;
    // Starts the program detached, with its folder as working directory.
    std::function<void(const std::string& program)> start;
    // Where the script host reports a failed step that does not stop the script.
    std::function<void(const std::string& message)> report;
};

// The real actions: sleeping, moveReplacing, startProgram, standard error.
ScriptActions systemScriptActions();

// A script path is "folder\name"; on POSIX the folder is a POSIX path, joined here with "/".
std::string hostPath(const std::string& scriptPath);

// The value of an environment variable as the scripts see it: names are compared without case,
// and UserProfile falls back to HOME when USERPROFILE is not set.
std::string scriptVariable(const std::string& name);

// Installer.vbs: returns the command script that its Run line starts, %UserProfile% expanded.
std::filesystem::path commandScriptOf(std::string_view vbsText);

// Installer.cmd as UTF-8 text: carries out its lines in order.
void runCommandScript(std::string_view cmdText, const ScriptActions& actions);

// Reads the .vbs file and the command script it names (code page 866) and runs them.
void runScriptFile(const std::filesystem::path& vbs, const ScriptActions& actions);

// Renames `from` over `to`, or copies across file systems, and makes the result executable.
bool moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Lets the shell open of a ".vbs" file start corvane-scripthost (found beside the running
// executable) on it, detached. The main window calls this once at startup.
void installScriptHostShellHandler();

}  // namespace corvane
