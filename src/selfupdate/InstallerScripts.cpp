/*
 * Builds the text of two Windows scripts in code page 866. The command script waits, moves the new
 * program over the target, waits again and starts it; the VBScript runs that command script from
 * the user's profile folder. A path that cannot be written throws ScriptPathError.
 */
#include "selfupdate/InstallerScripts.h"

#include "support/TextEncoding.h"

namespace corvane {

namespace {

constexpr const char* kLineEnd = "\r\n";

// A path of the script form, in double quotes, safe from the interpreter's expansion.
std::string quotedScriptPath(const std::string& folder, const std::string& name) {
    const std::string path = folder + "\\" + name;
    // The script host takes the last backslash for the one between folder and name.
    if (path.find_first_of("\"\r\n") != std::string::npos || !fitsCp866(path) ||
        name.find('\\') != std::string::npos) {
        throw ScriptPathError(path, "cannot be named in a script");
    }
    std::string quoted = "\"";
    // A batch file reads %% as one percent sign, so C:\50%\a.exe is written as C:\50%%\a.exe.
    for (char c : path) {
        quoted += c;
        if (c == '%') {
            quoted += '%';
        }
    }
    return quoted + "\"";
}

}  // namespace

std::string installerCmdText(const std::string& profileFolder,
                             const std::function<std::string()>& targetFolder,
                             const std::string& exeName, const std::string& targetName) {
    const std::string& target = targetName.empty() ? exeName : targetName;
    const std::string wait = "Timeout /t 2 /nobreak >nul";
    std::string text;
    text += "@echo off";
    text += kLineEnd;
    text += wait + kLineEnd;
    text += "move /Y " + quotedScriptPath(profileFolder, exeName) + " " +
            quotedScriptPath(targetFolder(), target) + kLineEnd;
    text += wait + kLineEnd;
    // The empty quotes are the window title; start would otherwise take the quoted path for it.
    text += "start \"\" " + quotedScriptPath(targetFolder(), target) + kLineEnd;
    return toCp866(text);
}

std::string installerVbsText() {
    // Window style 0 hides the console, and true waits for it to end.
    return toCp866(
        "Set WshShell = CreateObject(\"WScript.Shell\")\r\n"
        "WshShell.Run \"cmd.exe /c \"\"%UserProfile%\\Installer.cmd\"\"\", 0, true\r\n");
}

}  // namespace corvane
