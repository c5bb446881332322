/*
 * Turns the launcher's arguments into a single request and builds its help and version texts as
 * strings, leaving the printing to the caller.
 */
#include "app/CommandLine.h"

namespace corvane {

LauncherRequest parseLauncherArguments(const std::vector<std::string>& arguments) {
    LauncherRequest request;
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            // Help ends the scan at once: in "--help x" the x is never looked at.
            request.kind = LauncherRequest::Kind::ShowHelp;
            return request;
        }
        if (argument == "--version") {
            // The scan goes on, so a later argument can still override this: "--version --help"
            // gives help, and "--version x" gives Unknown with x.
            request.kind = LauncherRequest::Kind::ShowVersion;
        } else {
            return {LauncherRequest::Kind::Unknown, argument};
        }
    }
    return request;
}

std::string launcherUsage() {
    return "Usage: corvane [--help] [--version]\n"
           "Opens the Corvane launcher: pick a server and a language, check and repair the game\n"
           "client, start the game. A second start brings the open launcher to the front.\n"
           "\n"
           "Without a display, corvane-patch checks and repairs a client folder.\n"
           "\n"
           "Options:\n"
           "  -h, --help  show this text and exit\n"
           "  --version   show the launcher's version and exit\n";
}

std::string launcherVersionLine(const std::string& version) {
    return "corvane " + version + "\n";
}

}  // namespace corvane
