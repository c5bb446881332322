/*
 * Runs the command-line patcher once and turns the outcome into an exit status. The arguments are
 * parsed first, so help, version and usage errors end before the registry is opened or a signal is
 * watched. After that HeadlessPatch does the work, and its status is returned unchanged.
 */
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "ToolMain.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "support/BuildSettings.h"
#include "tools/patch/HeadlessPatch.h"
#include "tools/patch/InterruptWatch.h"
#include "tools/patch/PatchOptions.h"

// corvane-patch: checks and repairs a game client folder as the launcher's check buttons do,
// for machines without a display and for operators checking a host end to end.
static int toolMain(int argc, char** argv) {
    using namespace corvane;
    PatchOptions options;
    try {
        options = parsePatchOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const PatchUsageError& error) {
        return usageFailure("corvane-patch", error, std::cerr);
    }
    if (options.help) {
        std::cout << patchUsage();
        return EXIT_SUCCESS;
    }
    if (options.version) {
        std::cout << "corvane-patch " << BuildSettings::compiled().currentVersion << '\n';
        return EXIT_SUCCESS;
    }

    // --json decides first, whatever standard output is; without it, a terminal and a pipe or file
    // get different modes.
    const ConsoleMode mode = options.json              ? ConsoleMode::Json
                             : ::isatty(STDOUT_FILENO) ? ConsoleMode::Terminal
                                                       : ConsoleMode::Lines;
    try {
        Registry registry(Registry::userHivePath());
        SteadyClock clock;
        HeadlessPatch patch(options, BuildSettings::compiled(), registry, std::cout, mode, clock);
        // The callback holds a reference to `patch`. Being declared after it, the watch is
        // destroyed first, so its thread must not be moved to outlive the patch.
        InterruptWatch interrupts([&patch] { patch.requestCancel(); });
        const int status = patch.run();
        // Only EXIT_FAILURE adds a message, on standard error, which keeps the output stream free
        // for events; other statuses pass silently.
        if (status == EXIT_FAILURE) {
            const std::string& cause = patch.failureCause();
            std::cerr << "corvane-patch: " << (cause.empty() ? "the run failed" : cause)
                      << " (details in " << Log::defaultFile().string() << ")\n";
        }
        return status;
    } catch (const std::exception& error) {
        logCaughtError("corvane-patch could not run");
        std::cerr << "corvane-patch: " << error.what() << '\n';
        return EXIT_FAILURE;
    }
}

int main(int argc, char** argv) {
    return corvane::runTool("corvane-patch", [&] { return toolMain(argc, argv); });
}
