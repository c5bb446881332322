// corvane-sign keygen KEYFILE          writes a new private key (mode 0600), prints the public key
// corvane-sign sign KEYFILE FILE VERSION
//                                      signs FILE as VERSION, replacing a signature it carries
// corvane-sign verify HEXKEY FILE      exits 0 only for a good signature
// corvane-sign lists KEYFILE ROOT [--days N]
//                                      (re-)signs the lists of a distribution folder
// corvane-sign renew KEYFILE ROOT [--days N] [--before D]
//                                      re-signs the lists whose signatures expire soon
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "ToolArguments.h"
#include "ToolMain.h"
#include "platform/DetachedSignature.h"
#include "selfupdate/Signature.h"
#include "sign/ListSigner.h"
#include "sign/Signer.h"

namespace {

// The usage lines as help2man reads them ("Usage:", then "or:"): the manual page's synopsis
// comes from packaging/man.
constexpr const char* kUsage =
    "Usage: corvane-sign keygen KEYFILE\n"
    "  or:  corvane-sign sign KEYFILE FILE VERSION\n"
    "  or:  corvane-sign verify HEXKEY FILE\n"
    "  or:  corvane-sign lists KEYFILE ROOT [--days N]\n"
    "  or:  corvane-sign renew KEYFILE ROOT [--days N] [--before D]\n";

// The defaults of 30 and 10 days are typed out here, so they have to be changed together with
// kDefaultSignatureValidity and kDefaultRenewalWindow.
constexpr const char* kHelp =
    "  keygen  writes a new Ed25519 private key to KEYFILE (readable by its owner only, never\n"
    "          over an existing file) and prints the public key: build the launcher with it\n"
    "  sign    signs the launcher file FILE as version VERSION (the text of Version.txt that\n"
    "          publishes it) with the key in KEYFILE; a file that is already signed gets its\n"
    "          signature replaced\n"
    "  verify  exits 0 when FILE carries a good signature of the public key HEXKEY\n"
    "  lists   signs Settings.txt, Version.txt, mirrors.txt and every patch list below ROOT,\n"
    "          valid for N days (default 30)\n"
    "  renew   signs each of those lists anew whose signature expires within D days (default\n"
    "          10), for the same bytes, valid for N days (default 30); a list that changed\n"
    "          since it was signed is reported and left (sign it with lists); for a timer\n"
    "\n"
    "Exit status: 0 done, 1 error (or no good signature), 2 usage error.\n";

int keygen(const corvane::ToolArguments& given) {
    const std::vector<std::string>& arguments = given.positional;
    const corvane::SigningKey key = corvane::SigningKey::generate();
    // Saved before the public key is printed: if the file exists or cannot be written, save throws
    // and no public key appears for a key that was not kept.
    key.save(arguments[0]);
    std::cout << key.publicKeyHex() << '\n';
    return 0;
}

int sign(const corvane::ToolArguments& given) {
    const std::vector<std::string>& arguments = given.positional;
    // Runs before the key is loaded and the file rewritten, so a version mismatch leaves the
    // launcher as it was.
    corvane::requireBuiltAs(arguments[1], arguments[2]);
    corvane::signFile(corvane::SigningKey::load(arguments[0]), arguments[1], arguments[2]);
    // Not refused: the launcher file goes up before Version.txt names it, or launchers would
    // fetch the old file for the new version in between.
    const std::filesystem::path versionFile =
        std::filesystem::path(arguments[1]).parent_path() / "Version.txt";
    std::ifstream in(versionFile, std::ios::binary);
    const std::string published{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
    // A Version.txt that cannot be opened leaves the stream failed and gives no warning; reading
    // through the buffer iterators does not itself fail the stream. The comparison is byte for
    // byte, so "1.2" followed by a newline differs from "1.2" and warns. The exit status stays 0
    // either way.
    if (in && published != arguments[2]) {
        std::cerr << "corvane-sign: warning: " << versionFile.string() << " names \"" << published
                  << "\"; launchers take this file once it names \"" << arguments[2] << "\"\n";
    }
    return 0;
}

int verify(const corvane::ToolArguments& given) {
    const std::vector<std::string>& arguments = given.positional;
    // The order turns round here: the command line has the key first, the function takes the file
    // first.
    const bool good = corvane::fileHasPublisherSignature(arguments[1], arguments[0]);
    std::cout << (good ? "good signature" : "no good signature") << '\n';
    return good ? 0 : 1;
}

int lists(const corvane::ToolArguments& given) {
    // The option counts whole days with the bounds 1 and 3650; without it the shared default
    // applies, so this command and the library agree.
    const std::chrono::days validity = given.value("--days")
                                           ? std::chrono::days(corvane::wholeNumberOption(
                                                 "--days", *given.value("--days"), 1, 3650))
                                           : corvane::kDefaultSignatureValidity;
    return corvane::listsCommand(given.positional[0], given.positional[1], validity, std::cout);
}

// One row of the command table. The count is exact, and toolMain enforces it before calling run,
// which is why the command functions index positional without checking its size.
struct Command {
    const char* name;
    std::size_t arguments;
    const char* argumentNames;
    int (*run)(const corvane::ToolArguments&);
};

int renew(const corvane::ToolArguments& given) {
    using namespace corvane;
    // Both options share the same bounds and differ only in name and fallback.
    const auto days = [&given](const char* option, std::chrono::days otherwise) {
        const auto value = given.value(option);
        return value ? std::chrono::days(wholeNumberOption(option, *value, 1, 3650)) : otherwise;
    };
    const std::chrono::days validity = days("--days", kDefaultSignatureValidity);
    const std::chrono::days before = days("--before", kDefaultRenewalWindow);
    // With 10 for both, a fresh signature has exactly 10 days left, which is not more than the
    // window, so the next run would sign again. The defaults count too: --days 7 alone is refused
    // against the default window of 10 and needs a smaller --before. The exception is turned into
    // a usage failure by toolMain.
    if (before >= validity) {
        throw UsageError("--before must be less than --days, or every run renews");
    }
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    int status = 0;
    // renewLists finishes the whole folder before the first line is printed, so an exception from
    // it prints no outcomes even if some lists were already renewed.
    for (const RenewalOutcome& outcome : renewLists(SigningKey::load(given.positional[0]),
                                                    given.positional[1], now, validity, before)) {
        switch (outcome.kind) {
            case RenewalOutcome::Kind::Renewed:
                std::cout << "renewed " << outcome.name << " until "
                          << formatUtcTime(outcome.expires) << '\n';
                break;
            case RenewalOutcome::Kind::Left:
                std::cout << "valid " << outcome.name << " until " << formatUtcTime(outcome.expires)
                          << '\n';
                break;
            case RenewalOutcome::Kind::Unsigned:
                // Only a warning: the status stays 0, so a list that was never signed does not
                // make a timer's run fail.
                std::cerr << "corvane-sign: warning: " << outcome.name
                          << " is not signed; sign it with corvane-sign lists\n";
                break;
            case RenewalOutcome::Kind::Refused:
                std::cerr << "corvane-sign: " << outcome.name << " not renewed: " << outcome.detail
                          << " (changed since it was signed? sign it with corvane-sign lists)\n";
                // Sets the status but keeps looping, so the remaining outcomes are still reported
                // and a single refusal is enough for exit status 1.
                status = 1;
                break;
        }
    }
    return status;
}

// Rows refer to the functions above, so the table has to follow them. A new command needs a row
// here, its lines in kUsage and kHelp, and, if it takes options, a branch in toolMain.
constexpr Command kCommands[] = {
    {"keygen", 1, "KEYFILE", keygen},         {"sign", 3, "KEYFILE, FILE and VERSION", sign},
    {"verify", 2, "HEXKEY and FILE", verify}, {"lists", 2, "KEYFILE and ROOT", lists},
    {"renew", 2, "KEYFILE and ROOT", renew},
};

// Options are listed per command; those without a list get an empty span in toolMain.
constexpr corvane::OptionSpec kListsOptions[] = {{"--days", "N"}};
constexpr corvane::OptionSpec kRenewOptions[] = {{"--days", "N"}, {"--before", "D"}};

// Returns a reference into the constant table, so the caller may keep its address. An empty name
// matches no row and gets its own message.
const Command& findCommand(const std::string& name) {
    for (const Command& command : kCommands) {
        if (name == command.name) {
            return command;
        }
    }
    throw corvane::UsageError(name.empty() ? "needs a command" : "unknown command " + name);
}

}  // namespace

static int toolMain(int argc, char** argv) {
    using namespace corvane;
    std::vector<std::string> arguments = argumentsOf(argc, argv);
    // A first argument starting with "-" is an option and not a command, so the name stays empty
    // and a plain --help still works.
    const std::string name = arguments.empty() || arguments[0].starts_with("-") ? "" : arguments[0];
    ToolArguments given;
    const Command* command = nullptr;
    try {
        if (!name.empty()) {
            // Removing the command word makes positional start at the first operand: "sign K F V"
            // leaves three, the count in the table.
            arguments.erase(arguments.begin());
        }
        // Chosen before parsing because the parser needs to know which options the command takes.
        const std::span<const OptionSpec> options = name == "lists" ? kListsOptions
                                                    : name == "renew"
                                                        ? kRenewOptions
                                                        : std::span<const OptionSpec>();
        given = parseToolArguments(arguments, options);
        // With --help or --version the command is not looked up and the pointer stays null; both
        // cases return before it is used.
        if (!given.help && !given.version) {
            command = &findCommand(name);
            // The table's count is passed as both lower and upper limit, so too few and too many
            // operands are refused alike.
            requirePositional(given, command->arguments, command->arguments,
                              command->argumentNames);
        }
    } catch (const UsageError& error) {
        return usageFailure("corvane-sign", error, std::cerr);
    }
    if (given.help) {
        std::cout << kUsage << '\n' << kHelp;
        return 0;
    }
    if (given.version) {
        std::cout << "corvane-sign " << CORVANE_VERSION << '\n';
        return 0;
    }
    try {
        // A command can still find a usage error, as renew does with its two options. That type is
        // caught ahead of std::exception, so it ends like a parsing error and not with status 1.
        return command->run(given);
    } catch (const UsageError& error) {
        return usageFailure("corvane-sign", error, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "corvane-sign: " << error.what() << '\n';
        return 1;
    }
}

int main(int argc, char** argv) {
    return corvane::runTool("corvane-sign", [&] { return toolMain(argc, argv); });
}
