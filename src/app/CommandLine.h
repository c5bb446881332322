#pragma once

#include <string>
#include <vector>

namespace corvane {

// What the launcher was asked for on its command line. It takes no option but the two that
// answer on the terminal, so that a menu, a terminal or a script can ask what it is without a
// window opening.
struct LauncherRequest {
    enum class Kind { OpenWindow, ShowHelp, ShowVersion, Unknown };
    Kind kind = Kind::OpenWindow;
    std::string offending;  // Unknown: the first argument not understood
};

// `arguments` without the program name.
LauncherRequest parseLauncherArguments(const std::vector<std::string>& arguments);

// The usage text, ending with a line break.
std::string launcherUsage();
// "corvane " and the version, ending with a line break.
std::string launcherVersionLine(const std::string& version);

}  // namespace corvane
