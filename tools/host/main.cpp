// corvane-host check ROOT [--key HEXKEY] [--deep]
// Reads a distribution host folder as the launcher will and reports every problem.
#include <iostream>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "ToolArguments.h"
#include "ToolMain.h"
#include "host/HostCheck.h"
#include "platform/Ed25519.h"

namespace {

// The usage line as help2man reads it: the manual page's synopsis comes from packaging/man.
constexpr const char* kUsage = "Usage: corvane-host check ROOT [--key HEXKEY] [--deep]\n";

// CORVANE_EXE_NAME must be a string literal, because it is joined to its neighbours at compile
// time.
constexpr const char* kHelp =
    "Checks a distribution host folder (the folder the web server serves) as the launcher\n"
    "reads it: Settings.txt, Version.txt, the launcher file " CORVANE_EXE_NAME
    ", the patch list and\n"
    "archives of each server in use, the custom lists and the news pages.\n"
    "\n"
    "The launcher file must be built as the version Version.txt names. A list signature that\n"
    "expires within a week is a warning, an expired one an error (renew them with\n"
    "corvane-sign renew).\n"
    "\n"
    "Prints one line per problem. Exit status: 0 no errors (warnings allowed), 1 errors,\n"
    "2 usage error.\n"
    "\n"
    "Options:\n"
    "  --key HEXKEY  the publisher's public key: the launcher file (as the version Version.txt\n"
    "                names) and the lists must be signed with it\n"
    "  --deep        decode every archive and compare its MD5 with the list\n";

// --key names a value and is read back with value(); --deep has none and is only asked for with
// has().
constexpr corvane::OptionSpec kCheckOptions[] = {{"--key", "HEXKEY"}, {"--deep"}};

// Relies on toolMain having made sure of the one positional argument. Only errors are counted: two
// warnings alone still end with "host is fine" and status 0, while two warnings and one error end
// with "1 error" and status 1.
int check(const corvane::ToolArguments& given) {
    corvane::HostCheckOptions options;
    options.exeName = CORVANE_EXE_NAME;
    options.deep = given.has("--deep");
    // A missing --key becomes the empty string, which the list signature check takes as having no
    // key.
    options.publisherKeyHex = given.value("--key").value_or("");
    int errors = 0;
    for (const corvane::HostFinding& finding : corvane::checkHost(given.positional[0], options)) {
        std::cout << corvane::findingText(finding) << "\n";
        errors += finding.error ? 1 : 0;
    }
    std::cout << (errors == 0   ? std::string("host is fine")
                  : errors == 1 ? std::string("1 error")
                                : std::to_string(errors) + " errors")
              << "\n";
    return errors == 0 ? 0 : 1;
}

}  // namespace

// Each problem with the arguments is thrown as a UsageError inside the try block, so a single
// handler reports them all and the check never starts on bad input.
static int toolMain(int argc, char** argv) {
    using namespace corvane;
    std::vector<std::string> arguments = argumentsOf(argc, argv);
    // An option in first place leaves the command empty, so "--help" stays in the arguments for
    // the parser.
    const std::string command =
        arguments.empty() || arguments[0].starts_with("-") ? "" : arguments[0];
    ToolArguments given;
    try {
        if (!command.empty()) {
            // The command has to go before parsing, or it would take the place of ROOT as the
            // first positional argument.
            arguments.erase(arguments.begin());
        }
        given = parseToolArguments(arguments, kCheckOptions);
        // Help and version need neither a command nor ROOT, so they skip these checks.
        if (!given.help && !given.version) {
            if (command != "check") {
                throw UsageError(command.empty() ? "needs a command"
                                                 : "unknown command " + command);
            }
            requirePositional(given, 1, 1, "ROOT");
            // A malformed key is a usage error here, before the host folder is read, rather than a
            // finding about the host.
            if (const auto key = given.value("--key"); key && !parsePublicKey(*key)) {
                throw UsageError(
                    "--key takes the publisher's public key, 64 hexadecimal digits "
                    "as corvane-sign keygen prints it");
            }
        }
    } catch (const UsageError& error) {
        return usageFailure("corvane-host", error, std::cerr);
    }
    // Help wins when both help and version are given.
    if (given.help) {
        std::cout << kUsage << "\n" << kHelp;
        return 0;
    }
    if (given.version) {
        std::cout << "corvane-host " << CORVANE_VERSION << "\n";
        return 0;
    }
    return check(given);
}

int main(int argc, char** argv) {
    return corvane::runTool("corvane-host", [&] { return toolMain(argc, argv); });
}
