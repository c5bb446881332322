// corvane-publish CLIENT_DIR SERVER_FOLDER [--critical PATH]... [--normal PATH]...
//                 [--key KEYFILE [--days N]] [--keep N] [--dry-run]
// corvane-publish rollback SERVER_FOLDER [RELEASE] [--key KEYFILE [--days N]] [--keep N]
// corvane-publish gc ROOT [--dry-run]
// Publishes a client tree as a server folder of the distribution host, makes a kept release
// live again, or removes the chunks no release names.
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <span>
#include <string>

#include "BuildConfig.h"
#include "ToolArguments.h"
#include "ToolMain.h"
#include "publish/ChunkCollection.h"
#include "publish/ConsoleProgress.h"
#include "publish/Publish.h"
#include "publish/ReleaseChunks.h"
#include "publish/Rollback.h"

namespace {

// The usage lines as help2man reads them ("Usage:", then "or:"): the manual page's synopsis
// (packaging/man) spells out which options each form takes.
constexpr const char* kUsage =
    "Usage: corvane-publish CLIENT_DIR SERVER_FOLDER [OPTION]...\n"
    "  or:  corvane-publish rollback SERVER_FOLDER [RELEASE] [OPTION]...\n"
    "  or:  corvane-publish gc ROOT [--dry-run]\n";

// The default values are typed out in this text, so a change of kDefaultSignatureValidity or
// kDefaultKeptReleases needs a change here too.
constexpr const char* kHelp =
    "Publishes a game client tree as one server folder of the distribution host\n"
    "(for example www/patchlist_1): a bzip2 archive per file and the patch list.\n"
    "\n"
    "SERVER_FOLDER becomes a link to a complete release in SERVER_FOLDER.releases/<number>; a\n"
    "new release is built beside the live one and switched in with one rename. Unchanged files\n"
    "keep their archives; a publish that changes nothing leaves the live release as it is.\n"
    "\n"
    "rollback makes the kept release RELEASE (a number in SERVER_FOLDER.releases; without it,\n"
    "the newest one below the live one) live again as a new release whose list is signed above\n"
    "the live one's serial, so that launchers that saw the newer list take it.\n"
    "\n"
    "Every file is also cut into chunks stored once in ROOT/chunks/ (ROOT: the folder that\n"
    "holds SERVER_FOLDER), named by the release's patchlist.chunks. `gc ROOT` removes the\n"
    "chunks that no live or kept release of ROOT names.\n"
    "\n"
    "Exit status: 0 done, 1 error (nothing live was changed), 2 usage error.\n"
    "\n"
    "Options:\n"
    "  --critical PATH  list PATH (relative to CLIENT_DIR) in the critical section; remembered\n"
    "  --normal PATH    take PATH out of the critical section\n"
    "  --key KEYFILE    sign the patch list with the publisher's private key (corvane-sign\n"
    "                   keygen): patchlist.patchl.sig goes live with the release\n"
    "  --days N         with --key: the signature stays valid for N days (default 30); renew\n"
    "                   it before then with corvane-sign renew\n"
    "  --keep N         keep the N newest releases, the live one counted (default 5)\n"
    "  --dry-run        print what would change, and what the chunk store would gain, and\n"
    "                   write nothing (needs no key)\n"
    "  --help           print this help\n"
    "  --version        print the version\n"
    "\n"
    "rollback takes --key, --days and --keep; gc takes --dry-run.\n";

// The entries marked `true` are read with values(), since they can be given several times; the
// other options that take a value are read with value(), and --dry-run with has().
constexpr corvane::OptionSpec kOptions[] = {
    {"--critical", "PATH", true},
    {"--normal", "PATH", true},
    {"--key", "KEYFILE"},
    {"--days", "N"},
    {"--keep", "N"},
    {"--dry-run"},
};

constexpr corvane::OptionSpec kCollectOptions[] = {
    {"--dry-run"},
};

// Shares its names with kOptions because signingOptions reads the arguments of both commands:
// renaming an option means changing both tables and that function.
constexpr corvane::OptionSpec kRollbackOptions[] = {
    {"--key", "KEYFILE"},
    {"--days", "N"},
    {"--keep", "N"},
};

// What publishing and rolling back share: the key, its validity and the releases kept.
struct SigningOptions {
    // Empty means that no key was given.
    std::string keyFile;
    std::chrono::seconds validity = corvane::kDefaultSignatureValidity;
    std::size_t keep = corvane::kDefaultKeptReleases;
};

// Options that are absent leave the defaults of SigningOptions in place. Bad values throw
// UsageError, so toolMain calls this while it is still checking the command line, before any work
// starts.
SigningOptions signingOptions(const corvane::ToolArguments& given) {
    using namespace corvane;
    SigningOptions options;
    options.keyFile = given.value("--key").value_or("");
    if (const auto days = given.value("--days")) {
        // Without a key there is no signature whose validity the days could set.
        if (options.keyFile.empty()) {
            throw UsageError("--days needs --key");
        }
        // Days convert to seconds without loss: 30 becomes 2592000.
        options.validity = std::chrono::days(wholeNumberOption("--days", *days, 1, 3650));
    }
    if (const auto keep = given.value("--keep")) {
        // The lower limit of 1 stands for the release that goes live, and the range check makes
        // the cast to an unsigned type harmless.
        options.keep = static_cast<std::size_t>(wholeNumberOption("--keep", *keep, 1, 1000));
    }
    return options;
}

// Works in two steps, planPublish and then executePlan. A dry run ends between them with the plan
// described, and a plan that changes nothing still counts as success.
int publish(const corvane::ToolArguments& given, const SigningOptions& signing) {
    using namespace corvane;
    PublishRequest request;
    request.clientDir = given.positional[0];
    request.serverFolder = given.positional[1];
    request.makeCritical = given.values("--critical");
    request.makeNormal = given.values("--normal");
    request.keyFile = signing.keyFile;
    request.signatureValidity = signing.validity;
    request.keep = signing.keep;
    request.dryRun = given.has("--dry-run");
    // Progress and warnings go to stderr, which leaves stdout to the result, so that output can be
    // piped on its own.
    ConsoleProgress progress(stderr);
    const PublishPlan plan = planPublish(request);
    // Printed ahead of the dry run's exit, so that a dry run also tells which files would be left
    // out.
    for (const std::string& skipped : plan.tree.skipped) {
        progress.stage("warning: not published: " + skipped);
    }
    if (request.dryRun) {
        std::cout << describePlan(plan) << describeStoreAdditions(plan);
        return 0;
    }
    progress.stage("scanned " + std::to_string(plan.tree.files.size()) + " files in " +
                   request.clientDir.string());
    const PublishResult result = executePlan(plan, progress);
    // `result.release` is then the release that was live already, and no new one was made.
    if (!result.changed) {
        std::cout << "nothing changed: " << request.serverFolder.string() << " keeps serving "
                  << result.release.string() << "\n";
        return 0;
    }
    std::cout << "published " << result.files << " files to " << request.serverFolder.string()
              << " (" << result.compressed << " compressed)\n";
    return 0;
}

// The word "rollback" is still the first positional, so the folder is at index 1 and the optional
// release at index 2: "rollback www/patchlist_1 7" has three positionals.
int rollback(const corvane::ToolArguments& given, const SigningOptions& signing) {
    using namespace corvane;
    RollbackRequest request;
    request.serverFolder = given.positional[1];
    if (given.positional.size() == 3) {
        // The upper limit is the largest number of nine digits, the most that
        // ReleaseStore::releaseNumber accepts, and the lower one is the first number a store gives
        // out. Without this argument `request.release` stays empty and rollBack chooses.
        request.release = wholeNumberOption("RELEASE", given.positional[2], 1, 999999999);
    }
    request.keyFile = signing.keyFile;
    request.signatureValidity = signing.validity;
    request.keep = signing.keep;
    ConsoleProgress progress(stderr);
    const RollbackResult result = rollBack(request, progress);
    // Two numbers are shown because the restored release comes back under a new one, such as "to
    // release 5 (live as 9)".
    std::cout << "rolled back " << request.serverFolder.string() << " to release "
              << result.restored << " (live as " << result.release.filename().string();
    // A serial of 0 means that the new list was not signed.
    if (result.serial != 0) {
        std::cout << ", list serial " << result.serial;
    }
    std::cout << ")\n";
    return 0;
}

// The dry run goes through the same collectChunks call and only the wording differs, so the counts
// printed are those of that call in both cases. ROOT is at index 1, after the word "gc".
int collect(const corvane::ToolArguments& given) {
    using namespace corvane;
    const bool dryRun = given.has("--dry-run");
    const CollectionResult result = collectChunks(given.positional[1], dryRun);
    std::cout << (dryRun ? "would remove " : "removed ") << result.removed << " chunks ("
              << result.bytesRemoved << " bytes); " << result.kept << " chunks named by "
              << result.releases << " releases stay\n";
    return 0;
}

enum class Command { Publish, Rollback, Collect };

// Looks at the first argument only, and before options are parsed, because the command decides
// which option table the parser gets. An option placed ahead of the word "rollback" therefore
// makes the call a publish. A client folder that is itself named "gc" has to be written "./gc".
Command commandOf(const std::vector<std::string>& arguments) {
    if (!arguments.empty() && arguments[0] == "rollback") {
        return Command::Rollback;
    }
    if (!arguments.empty() && arguments[0] == "gc") {
        return Command::Collect;
    }
    return Command::Publish;
}

// The span points at a table that lives as long as the program, so it may outlast this call. With
// no default label in the switch, a compiler can warn when a new Command is not handled.
std::span<const corvane::OptionSpec> optionsOf(Command command) {
    switch (command) {
        case Command::Rollback:
            return kRollbackOptions;
        case Command::Collect:
            return kCollectOptions;
        case Command::Publish:
            break;
    }
    return kOptions;
}

// The counts include the command word where there is one: rollback takes the word, the folder and
// perhaps a release, gc the word and ROOT, while the 2 for a publish are both folders.
void requireCommandPositional(const corvane::ToolArguments& given, Command command) {
    switch (command) {
        case Command::Rollback:
            return corvane::requirePositional(given, 2, 3, "SERVER_FOLDER");
        case Command::Collect:
            return corvane::requirePositional(given, 2, 2, "ROOT");
        case Command::Publish:
            break;
    }
    corvane::requirePositional(given, 2, 2, "CLIENT_DIR and SERVER_FOLDER");
}

}  // namespace

// Runs in two stages, each with its own error handling. The first reads the command line and
// starts no work; the second carries out the command and turns its failures into an exit status.
static int toolMain(int argc, char** argv) {
    using namespace corvane;
    ToolArguments given;
    SigningOptions signing;
    Command command = Command::Publish;
    try {
        const std::vector<std::string> arguments = argumentsOf(argc, argv);
        command = commandOf(arguments);
        given = parseToolArguments(arguments, optionsOf(command));
        // Help and version need no folders, so "--help" alone must not fail for missing
        // positionals.
        if (!given.help && !given.version) {
            requireCommandPositional(given, command);
            // gc has none of the signing options, so `signing` keeps its defaults and is not used.
            if (command != Command::Collect) {
                signing = signingOptions(given);
            }
        }
    } catch (const UsageError& error) {
        return usageFailure("corvane-publish", error, std::cerr);
    }
    if (given.help) {
        std::cout << kUsage << "\n" << kHelp;
        return 0;
    }
    if (given.version) {
        std::cout << "corvane-publish " << CORVANE_VERSION << "\n";
        return 0;
    }
    // A usage error can still arise here, since rollback reads RELEASE only when it runs. Its
    // handler stands before the general one, which would report it as an ordinary error with
    // status 1.
    try {
        switch (command) {
            case Command::Rollback:
                return rollback(given, signing);
            case Command::Collect:
                return collect(given);
            case Command::Publish:
                break;
        }
        return publish(given, signing);
    } catch (const UsageError& error) {
        return usageFailure("corvane-publish", error, std::cerr);
    } catch (const std::exception& failure) {
        std::cerr << "corvane-publish: " << failure.what() << "\n";
        return 1;
    }
}

int main(int argc, char** argv) {
    return corvane::runTool("corvane-publish", [&] { return toolMain(argc, argv); });
}
