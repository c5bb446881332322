// corvane-publish CLIENT_DIR SERVER_FOLDER [--critical PATH]... [--normal PATH]...
//                 [--key KEYFILE [--days N]] [--dry-run]
// Publishes a client tree as a server folder of the distribution host.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "BuildConfig.h"
#include "ToolArguments.h"
#include "ToolMain.h"
#include "publish/ConsoleProgress.h"
#include "publish/Publish.h"

namespace {

constexpr const char* kUsage =
    "usage: corvane-publish CLIENT_DIR SERVER_FOLDER [--critical PATH]... [--normal PATH]...\n"
    "                       [--key KEYFILE [--days N]] [--dry-run]\n";

constexpr const char* kHelp =
    "Publishes a game client tree as one server folder of the distribution host\n"
    "(for example www/patchlist_1): a bzip2 archive per file and the patch list.\n"
    "\n"
    "SERVER_FOLDER becomes a link to a complete release in SERVER_FOLDER.releases/; a new\n"
    "release is built beside the live one and switched in with one rename, and the release it\n"
    "replaces is kept until the next publish. Unchanged files keep their archives.\n"
    "\n"
    "  --critical PATH  list PATH (relative to CLIENT_DIR) in the critical section; remembered\n"
    "  --normal PATH    take PATH out of the critical section\n"
    "  --key KEYFILE    sign the patch list with the publisher's private key (corvane-sign\n"
    "                   keygen): patchlist.patchl.sig goes live with the release\n"
    "  --days N         the signature stays valid for N days (default 30); re-sign before then\n"
    "                   with corvane-sign lists\n"
    "  --dry-run        print what would change and write nothing\n"
    "  --help           print this help\n"
    "  --version        print the version\n"
    "\n"
    "Exit status: 0 published, 1 error (nothing live was changed), 2 usage error.\n";

constexpr corvane::OptionSpec kOptions[] = {
    {"--critical", "PATH", true},
    {"--normal", "PATH", true},
    {"--key", "KEYFILE"},
    {"--days", "N"},
    {"--dry-run"},
};

}  // namespace

static int toolMain(int argc, char** argv) {
    using namespace corvane;
    PublishRequest request;
    ToolArguments given;
    try {
        given = parseToolArguments(argumentsOf(argc, argv), kOptions);
        if (!given.help && !given.version) {
            requirePositional(given, 2, 2, "CLIENT_DIR and SERVER_FOLDER");
        }
        if (const auto days = given.value("--days")) {
            if (!given.has("--key")) {
                throw UsageError("--days needs --key");
            }
            request.signatureValidity =
                std::chrono::days(wholeNumberOption("--days", *days, 1, 3650));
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
    for (const std::string& path : given.values("--critical")) {
        request.makeCritical.emplace_back(path);
    }
    for (const std::string& path : given.values("--normal")) {
        request.makeNormal.emplace_back(path);
    }
    request.keyFile = given.value("--key").value_or("");
    const bool dryRun = given.has("--dry-run");
    const std::vector<std::string>& positional = given.positional;
    request.clientDir = positional[0];
    request.serverFolder = positional[1];
    try {
        corvane::ConsoleProgress progress(stderr);
        const corvane::PublishPlan plan = corvane::planPublish(request);
        for (const std::string& skipped : plan.tree.skipped) {
            progress.stage("warning: not published: " + skipped);
        }
        if (dryRun) {
            std::cout << corvane::describePlan(plan);
            return 0;
        }
        progress.stage("scanned " + std::to_string(plan.tree.files.size()) + " files in " +
                       request.clientDir.string());
        const corvane::PublishResult result = corvane::executePlan(plan, progress);
        std::cout << "published " << result.files << " files to " << request.serverFolder.string()
                  << " (" << result.compressed << " compressed)\n";
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "corvane-publish: " << failure.what() << "\n";
        return 1;
    }
}

int main(int argc, char** argv) {
    return corvane::runTool("corvane-publish", [&] { return toolMain(argc, argv); });
}
