// Runs Installer.vbs and the Installer.cmd that it names, as the launcher's self-update wrote
// them: usage: corvane-scripthost SCRIPT.vbs
#include <exception>
#include <iostream>

#include "BuildConfig.h"
#include "ToolArguments.h"
#include "ToolMain.h"
#include "platform/ScriptHost.h"

// Parsing and running have separate try blocks: a usage error returns through usageFailure before
// a script is started, while a failure of the script itself ends with status 1.
static int toolMain(int argc, char** argv) {
    using namespace corvane;
    ToolArguments given;
    try {
        given = parseToolArguments(argumentsOf(argc, argv), {});
        // A bare --help or --version names no script, so the single positional is required only
        // when one is to run; positional[0] below relies on this check.
        if (!given.help && !given.version) {
            requirePositional(given, 1, 1, "SCRIPT.vbs");
        }
    } catch (const UsageError& error) {
        return usageFailure("corvane-scripthost", error, std::cerr);
    }
    if (given.help) {
        std::cout
            << "usage: corvane-scripthost SCRIPT.vbs\n"
               "Runs the launcher's replacement scripts: SCRIPT.vbs and the Installer.cmd it\n"
               "names. Exit status: 0 done, 1 error, 2 usage error.\n";
        return 0;
    }
    if (given.version) {
        std::cout << "corvane-scripthost " << CORVANE_VERSION << '\n';
        return 0;
    }
    try {
        // An exception derived from std::exception that leaves here becomes one line on stderr,
        // named after the tool.
        runScriptFile(given.positional[0], systemScriptActions());
    } catch (const std::exception& error) {
        std::cerr << "corvane-scripthost: " << error.what() << '\n';
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    return corvane::runTool("corvane-scripthost", [&] { return toolMain(argc, argv); });
}
