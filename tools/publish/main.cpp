// corvane-publish CLIENT_DIR SERVER_FOLDER [--critical PATH]... [--normal PATH]...
//                 [--key KEYFILE [--days N]] [--dry-run]
// corvane-publish gc ROOT [--dry-run]
// Publishes a client tree as a server folder of the distribution host.
#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "BuildConfig.h"
#include "ToolMain.h"
#include "publish/ChunkCollection.h"
#include "publish/ConsoleProgress.h"
#include "publish/Publish.h"
#include "publish/ReleaseChunks.h"

namespace {

constexpr const char* kUsage =
    "usage: corvane-publish CLIENT_DIR SERVER_FOLDER [--critical PATH]... [--normal PATH]...\n"
    "                       [--key KEYFILE [--days N]] [--dry-run]\n"
    "       corvane-publish gc ROOT [--dry-run]\n";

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
    "  --dry-run        print what would change, and what the chunk store would gain, and\n"
    "                   write nothing\n"
    "  --help           print this help\n"
    "  --version        print the version\n"
    "\n"
    "Every file is also cut into chunks stored once in ROOT/chunks/ (ROOT: the folder that\n"
    "holds SERVER_FOLDER), named by the release's patchlist.chunks. `gc ROOT` removes the\n"
    "chunks that no live or kept release of ROOT names.\n"
    "\n"
    "Exit status: 0 published, 1 error (nothing live was changed), 2 usage error.\n";

int usage(const std::string& problem) {
    std::cerr << "corvane-publish: " << problem << "\n" << kUsage;
    return 2;
}

// A whole positive number of days, or nothing.
std::optional<int> parseDays(const std::string& text) {
    int days = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
    if (error != std::errc() || end != text.data() + text.size() || days <= 0) {
        return std::nullopt;
    }
    return days;
}

}  // namespace

static int toolMain(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "gc") {
        try {
            return corvane::collectCommand({argv + 2, argv + argc}, std::cout, std::cerr);
        } catch (const std::exception& failure) {
            std::cerr << "corvane-publish: " << failure.what() << "\n";
            return 1;
        }
    }
    corvane::PublishRequest request;
    std::vector<std::string> positional;
    bool dryRun = false;
    bool daysGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            std::cout << kUsage << "\n" << kHelp;
            return 0;
        }
        if (argument == "--version") {
            std::cout << "corvane-publish " << CORVANE_VERSION << "\n";
            return 0;
        }
        if (argument == "--critical" || argument == "--normal") {
            if (++i == argc) {
                return usage(argument + " needs a PATH");
            }
            (argument == "--critical" ? request.makeCritical : request.makeNormal)
                .emplace_back(argv[i]);
        } else if (argument == "--key") {
            if (++i == argc) {
                return usage("--key needs a KEYFILE");
            }
            request.keyFile = argv[i];
        } else if (argument == "--days") {
            const std::optional<int> days = ++i == argc ? std::nullopt : parseDays(argv[i]);
            if (!days) {
                return usage("--days needs a positive whole number of days");
            }
            request.signatureValidity = std::chrono::days(*days);
            daysGiven = true;
        } else if (argument == "--dry-run") {
            dryRun = true;
        } else if (argument.starts_with("--")) {
            return usage("unknown option " + argument);
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2) {
        return usage("needs CLIENT_DIR and SERVER_FOLDER");
    }
    if (daysGiven && request.keyFile.empty()) {
        return usage("--days needs --key");
    }
    request.clientDir = positional[0];
    request.serverFolder = positional[1];
    try {
        corvane::ConsoleProgress progress(stderr);
        const corvane::PublishPlan plan = corvane::planPublish(request);
        for (const std::string& skipped : plan.tree.skipped) {
            progress.stage("warning: not published: " + skipped);
        }
        if (dryRun) {
            std::cout << corvane::describePlan(plan) << corvane::describeStoreAdditions(plan);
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
