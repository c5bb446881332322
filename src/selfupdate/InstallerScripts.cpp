#include "selfupdate/InstallerScripts.h"

#include "support/TextEncoding.h"

namespace corvane {

namespace {

constexpr const char* kLineEnd = "\r\n";

// A path of the script form, in double quotes, safe from the interpreter's expansion.
std::string quotedScriptPath(const std::string& folder, const std::string& name) {
    const std::string path = folder + "\\" + name;
    if (path.find_first_of("\"\r\n") != std::string::npos || !fitsCp866(path)) {
        throw ScriptPathError(path, "cannot be named in a script");
    }
    std::string quoted = "\"";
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
                             const std::function<std::string()>& clientDirectory,
                             const std::string& exeName) {
    const std::string wait = "Timeout /t 2 /nobreak >nul";
    std::string text;
    text += "@echo off";
    text += kLineEnd;
    text += wait + kLineEnd;
    text += "move /Y " + quotedScriptPath(profileFolder, exeName) + " " +
            quotedScriptPath(clientDirectory(), exeName) + kLineEnd;
    text += wait + kLineEnd;
    text += "start \"\" " + quotedScriptPath(clientDirectory(), exeName) + kLineEnd;
    return toCp866(text);
}

std::string installerVbsText() {
    return toCp866(
        "Set WshShell = CreateObject(\"WScript.Shell\")\r\n"
        "WshShell.Run \"cmd.exe /c \"\"%UserProfile%\\Installer.cmd\"\"\", 0, true\r\n");
}

}  // namespace corvane
