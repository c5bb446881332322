// corvane-host check ROOT [--key HEXKEY] [--deep]
// Reads a distribution host folder as the launcher will and reports every problem.
#include <iostream>
#include <string>

#include "BuildConfig.h"
#include "ToolMain.h"
#include "host/HostCheck.h"

namespace {

constexpr const char* kUsage = "usage: corvane-host check ROOT [--key HEXKEY] [--deep]\n";

constexpr const char* kHelp =
    "Checks a distribution host folder (the folder the web server serves) as the launcher\n"
    "reads it: Settings.txt, Version.txt, the launcher file " CORVANE_EXE_NAME
    ", the patch list and\n"
    "archives of each server in use, the custom lists and the news pages.\n"
    "\n"
    "  --key HEXKEY  the publisher's public key: the launcher file (as the version Version.txt\n"
    "                names) and the lists must be signed with it; a list signature that\n"
    "                expires within a week is a warning\n"
    "  --deep        decode every archive and compare its MD5 with the list\n"
    "\n"
    "Prints one line per problem. Exit status: 0 no errors (warnings allowed), 1 errors,\n"
    "2 usage error.\n";

int usage(const std::string& problem) {
    std::cerr << "corvane-host: " << problem << "\n" << kUsage;
    return 2;
}

int check(int argc, char** argv) {
    corvane::HostCheckOptions options;
    options.exeName = CORVANE_EXE_NAME;
    std::string root;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--deep") {
            options.deep = true;
        } else if (argument == "--key") {
            if (++i == argc) {
                return usage("--key needs HEXKEY");
            }
            options.publisherKeyHex = argv[i];
        } else if (argument.starts_with("--") || !root.empty()) {
            return usage("unexpected " + argument);
        } else {
            root = argument;
        }
    }
    if (root.empty()) {
        return usage("check needs ROOT");
    }
    int errors = 0;
    for (const corvane::HostFinding& finding : corvane::checkHost(root, options)) {
        std::cout << corvane::findingText(finding) << "\n";
        errors += finding.error ? 1 : 0;
    }
    std::cout << (errors == 0 ? "host is fine" : std::to_string(errors) + " errors") << "\n";
    return errors == 0 ? 0 : 1;
}

}  // namespace

static int toolMain(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help") {
        std::cout << kUsage << "\n" << kHelp;
        return 0;
    }
    if (command == "--version") {
        std::cout << "corvane-host " << CORVANE_VERSION << "\n";
        return 0;
    }
    if (command == "check") {
        return check(argc, argv);
    }
    return usage(command.empty() ? "needs a command" : "unknown command " + command);
}

int main(int argc, char** argv) {
    return corvane::runTool("corvane-host", [&] { return toolMain(argc, argv); });
}
