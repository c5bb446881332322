/*
 * Runs a two-step replacement script by recognising a small fixed set of lines and turning each
 * into a call on ScriptActions. Control goes from runScriptFile, which reads and decodes the .vbs
 * text, to commandScriptOf, which extracts the command script's path, and on to runCommandScript,
 * which trims, expands, splits and carries out one line at a time. Unknown input ends the run with
 * ScriptError, while a failed move is only reported. Apart from that path,
 * installScriptHostShellHandler registers a handler that launches a separate process for .vbs
 * targets.
 */
#include "platform/ScriptHost.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/FileKit.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "support/StringList.h"
#include "support/TextEncoding.h"

namespace corvane {

namespace {

// Goes byte by byte through unsigned char, because tolower is undefined for the negative values
// that bytes above 127 have where char is signed.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The result is a view into the caller's text and lives no longer than that text. Text made only
// of blanks and tabs gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Variable references as the command interpreter expands them. In a batch file "%%" is a
// literal "%" and an unknown variable expands to nothing; on a command line both stay as written.
std::string expandVariables(std::string_view text, bool batchFile) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // This pair is tested before a variable reference is looked for, so in a batch file
        // "%%A%%" becomes "%A%" and A is not looked up.
        if (batchFile && i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        const std::size_t close = text.find('%', i + 1);
        // With no closing percent, or with nothing between two of them, just this one character is
        // copied and scanning goes on at the next. On a command line the second percent of "%%A%"
        // can therefore still open the reference "%A%".
        if (close == std::string_view::npos || close == i + 1) {
            out += '%';
            continue;
        }
        const std::string name(text.substr(i + 1, close - i - 1));
        const std::string value = scriptVariable(name);
        // scriptVariable returns an empty string both for an unset variable and for one set to
        // nothing, so on a command line both keep their "%name%" text.
        if (value.empty() && !batchFile) {
            out += text.substr(i, close - i + 1);
        } else {
            out += value;
        }
        // Continues after the closing percent. The inserted value is not scanned again, so percent
        // signs inside it stay as they are.
        i = close;
    }
    return out;
}

// Arguments separated by blanks; a double-quoted part keeps its blanks and loses its quotes,
// so "" is an empty argument.
std::vector<std::string> splitArguments(std::string_view line) {
    std::vector<std::string> arguments;
    std::string current;
    // Kept apart from `current` being empty: a pair of quotes sets it without adding a character,
    // which is how "" becomes an argument while a run of blanks does not.
    bool inArgument = false;
    bool quoted = false;
    for (char c : line) {
        // A quote only switches the state and does not end the argument, so a"b c"d is the single
        // argument "ab cd".
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) {
                arguments.push_back(current);
                current.clear();
                inArgument = false;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted) {
        throw ScriptError("unclosed quote: " + std::string(line));
    }
    // The last argument has no blank after it to complete it, so it is added here. An empty line
    // yields an empty list.
    if (inArgument) {
        arguments.push_back(current);
    }
    return arguments;
}

std::string readFile(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as stored; runScriptFile decodes them afterwards.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw ScriptError("cannot read " + file.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The string literal that starts at `text` (a double quote), with "" read as one quote; the
// rest of the text after it goes to `rest`.
std::string vbsStringLiteral(std::string_view text, std::string_view& rest) {
    std::string value;
    // Starts at 1 because the caller has already checked the opening quote. For "a ""b""",0 the
    // value is a "b" and `rest` becomes ,0.
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            value += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            value += '"';
            ++i;
        } else {
            rest = text.substr(i + 1);
            return value;
        }
    }
    throw ScriptError("unclosed string: " + std::string(text));
}

// Matches the whole shape of a line, argument count included, so a known command with an
// unexpected option falls through to the error at the end instead of being run partly.
void runCommandLine(const std::vector<std::string>& arguments, const ScriptActions& actions) {
    const std::string command = lower(arguments[0]);
    if (command == "@echo" && arguments.size() == 2 && lower(arguments[1]) == "off") {
        return;
    }
    // At most five digits are accepted, so the value cannot exceed 99999 and std::stoi cannot
    // overflow. Options after the number may be absent, since all_of is true for an empty range.
    // The splitter knows no redirection, so ">nul" is matched as an ordinary argument and "> nul",
    // being two, is refused.
    if (command == "timeout" && arguments.size() >= 3 && lower(arguments[1]) == "/t" &&
        !arguments[2].empty() && arguments[2].size() < 6 &&
        std::all_of(arguments[2].begin(), arguments[2].end(),
                    [](unsigned char c) { return std::isdigit(c); }) &&
        std::all_of(arguments.begin() + 3, arguments.end(), [](const std::string& option) {
            return lower(option) == "/nobreak" || lower(option) == ">nul";
        })) {
        actions.wait(std::stoi(arguments[2]));
        return;
    }
    if (command == "move" && arguments.size() == 4 && lower(arguments[1]) == "/y") {
        const std::string from = hostPath(arguments[2]);
        const std::string to = hostPath(arguments[3]);
        // A failed move is reported and the function returns normally, so the lines after it, such
        // as a start, still run.
        if (!actions.move(from, to)) {
            actions.report("cannot move " + from + " to " + to);
        }
        return;
    }
    // The second argument, the window title, is required but ignored. In start "" "folder\name"
    // the empty quotes fill that place and the program is the third argument.
    if (command == "start" && arguments.size() == 3) {
        actions.start(hostPath(arguments[2]));
        return;
    }
    // Carries neither line number nor text; runCommandScript adds both when it catches this.
    throw ScriptError("unknown command");
}

bool isVbsFile(const std::string& target) {
    // The size test keeps the subtraction from wrapping around and asks for at least one character
    // before the extension: "a.VBS" matches, ".vbs" alone does not.
    return target.size() > 4 && lower(target.substr(target.size() - 4)) == ".vbs";
}

// Starts the script host on `script` in a session of its own, so that it outlives the launcher;
// a thread of ours reaps it should the launcher live longer.
void startScriptHost(const std::string& script) {
    const std::filesystem::path folder = runningProgramFolder();
    if (folder.empty()) {
        return;
    }
    const std::string program = (folder / "corvane-scripthost").string();
    std::vector<std::string> arguments = {program, script};
    // These pointers refer to the strings in `arguments`, which must stay alive and unchanged
    // until posix_spawn has returned. The list ends with the null pointer that posix_spawn
    // requires.
    std::vector<char*> argv = {arguments[0].data(), arguments[1].data(), nullptr};
    std::vector<std::string> environment = startedProgramEnvironment();
    const std::vector<char*> envp = environmentPointers(environment);

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t fileActions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&fileActions);
    // Without an empty mask the child would inherit the signals blocked in the calling thread and
    // keep them blocked.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The mask set above takes effect only with POSIX_SPAWN_SETSIGMASK among the flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    // The launcher's descriptors (sockets, the hive's lock) stay with the launcher.
    posix_spawn_file_actions_addclosefrom_np(&fileActions, 3);
    pid_t pid = 0;
    // Takes the full path without searching PATH, and returns an error number, with 0 for success,
    // instead of setting errno.
    const int result =
        posix_spawn(&pid, program.c_str(), &fileActions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fileActions);
    posix_spawnattr_destroy(&attributes);
    if (result == 0) {
        // The pid is captured by value because the thread runs on after this function has
        // returned. After a failed spawn there is no child to wait for, so no thread is made.
        std::thread([pid] {
            int status = 0;
            waitpid(pid, &status, 0);
        }).detach();
    }
}

}  // namespace

ScriptActions systemScriptActions() {
    return ScriptActions{
        .wait = [](int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); },
        .move = [](const std::string& from,
                   const std::string& to) { return moveReplacing(from, to); },
        .start =
            [](const std::string& program) {
                // A ProgramStartError is caught here, written to standard error and logged, so a
                // program that cannot be started does not break off the script.
                try {
                    startProgram(program, std::filesystem::path(program).parent_path().string());
                } catch (const ProgramStartError& error) {
                    std::cerr << error.what() << '\n';
                    logError(std::string("replacement script: ") + error.what());
                }
            },
        .report = [](const std::string& message) { std::cerr << message << '\n'; },
    };
}

std::string hostPath(const std::string& scriptPath) {
    std::string path = scriptPath;
    // Only the last backslash is the separator; earlier ones stay, since a POSIX folder name may
    // contain them. "/home/u/app\run" becomes "/home/u/app/run", and a path without a backslash is
    // returned unchanged.
    const std::size_t separator = path.rfind('\\');
    if (separator != std::string::npos) {
        path[separator] = '/';
    }
    return path;
}

std::string scriptVariable(const std::string& name) {
    const std::string upper = [&] {
        std::string text = name;
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return text;
    }();
    // The upper-cased name is what gets looked up, so UserProfile is found as USERPROFILE. A
    // variable that is set but empty is returned as it is, without the fallback to HOME.
    if (const char* value = std::getenv(upper.c_str()); value != nullptr) {
        return value;
    }
    if (upper == "USERPROFILE") {
        if (const char* home = std::getenv("HOME"); home != nullptr) {
            return home;
        }
    }
    return {};
}

// Accepts the object's creation followed by one Run line, with blank lines anywhere. `created` and
// `command` record how far it has come, so a Run line that comes too early and a repeat of either
// line are refused as unknown.
std::filesystem::path commandScriptOf(std::string_view vbsText) {
    StringList lines;
    lines.setText(vbsText);
    std::string command;
    bool created = false;
    for (const std::string& rawLine : lines) {
        const std::string_view line = trimmed(rawLine);
        if (line.empty()) {
            continue;
        }
        if (!created && line == "Set WshShell = CreateObject(\"WScript.Shell\")") {
            created = true;
            continue;
        }
        const std::string_view run = "WshShell.Run ";
        if (created && command.empty() && line.starts_with(run) &&
            line.substr(run.size()).starts_with('"')) {
            std::string_view rest;
            command = vbsStringLiteral(line.substr(run.size()), rest);
            std::string options(rest);
            std::erase_if(options, [](char c) { return c == ' ' || c == '\t'; });
            // Blanks are removed first, so ", 0, True" passes as well. An empty literal is refused
            // because an empty `command` stands for "no Run line yet".
            if (lower(options) != ",0,true" || command.empty()) {
                throw ScriptError("unknown line: " + rawLine);
            }
            continue;
        }
        throw ScriptError("unknown line: " + rawLine);
    }
    // Variables are expanded before splitting, so a path whose value contains blanks stays one
    // argument only if the script quotes it. Without a Run line `command` is empty, the list has
    // no elements, and the size check below throws before anything is indexed.
    const std::vector<std::string> arguments =
        splitArguments(expandVariables(command, /*batchFile=*/false));
    if (arguments.size() != 3 || lower(arguments[0]) != "cmd.exe" || lower(arguments[1]) != "/c") {
        throw ScriptError("no command script to run");
    }
    return hostPath(arguments[2]);
}

void runCommandScript(std::string_view cmdText, const ScriptActions& actions) {
    StringList lines;
    lines.setText(cmdText);
    // Each line is expanded and carried out before the next is looked at, so when a later line
    // throws, the effects of the earlier ones remain. Blank lines count in the reported number.
    for (std::size_t i = 0; i < lines.count(); ++i) {
        const std::string_view line = trimmed(lines[i]);
        if (line.empty()) {
            continue;
        }
        try {
            const std::vector<std::string> arguments =
                splitArguments(expandVariables(line, /*batchFile=*/true));
            runCommandLine(arguments, actions);
        } catch (const ScriptError& error) {
            throw ScriptError("line " + std::to_string(i + 1) + ": " + error.what() + ": " +
                              lines[i]);
        }
    }
}

void runScriptFile(const std::filesystem::path& vbs, const ScriptActions& actions) {
    // The command script is read only after the .vbs text has been accepted in full.
    const std::filesystem::path commandScript = commandScriptOf(fromCp866(readFile(vbs)));
    runCommandScript(fromCp866(readFile(commandScript)), actions);
}

namespace {

// Copies `from` through a complete file beside `to`, so that the target is replaced whole or
// not at all. Throws FileError.
void copyOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Opened before the copy is set up, so a source that cannot be opened throws first.
    const UniqueFd source = openFile(from, O_RDONLY);
    AtomicFile copy(to);
    std::array<char, 64 * 1024> buffer;
    while (const std::size_t got = readSome(source.get(), buffer.data(), buffer.size(), from)) {
        copy.write(buffer.data(), got);
    }
    // Reached only once readSome has returned 0; an error in the loop leaves by exception and
    // skips it.
    copy.commit();
}

}  // namespace

bool moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    // Rename cannot cross file systems, so only this error leads to a copy. Other errors are kept
    // and make the function return false below.
    if (error == std::errc::cross_device_link) {
        try {
            copyOver(from, to);
        } catch (const FileError& failure) {
            logError(std::string("replacement script: the copy across file systems failed: ") +
                     failure.what());
            return false;
        }
        // The copy has succeeded, so the rename's error must not reach the check below. Failing to
        // remove the source is ignored, as the target is already in place.
        error.clear();
        std::error_code ignored;
        std::filesystem::remove(from, ignored);
    }
    if (error) {
        return false;
    }
    using std::filesystem::perms;
    // Adds the execute bits and keeps the other permissions. If this fails the result is false
    // although the file has already been moved.
    std::filesystem::permissions(to, perms::owner_exec | perms::group_exec | perms::others_exec,
                                 std::filesystem::perm_options::add, error);
    return !error;
}

void installScriptHostShellHandler() {
    setShellOpenHandler([](const std::string& target) {
        // Returning false declines targets of other kinds. For a .vbs target the handler returns
        // true whether or not the process could be started.
        if (!isVbsFile(target)) {
            return false;
        }
        startScriptHost(target);
        return true;
    });
}

}  // namespace corvane
