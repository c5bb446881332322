#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "publish/ClientTree.h"
#include "publish/PublishError.h"
#include "publish/PublishState.h"
#include "publish/ReleaseStore.h"
#include "sign/ListSigner.h"

namespace corvane {

struct PublishRequest {
    std::filesystem::path clientDir;
    std::filesystem::path serverFolder;     // patchlist_N: becomes a link to the live release
    std::vector<std::string> makeCritical;  // given with slashes or backslashes
    std::vector<std::string> makeNormal;
    unsigned threads = 0;  // 0: one per core
    // The publisher's private key: the release's list is signed with it before the switch.
    // Empty: the list goes out unsigned.
    std::filesystem::path keyFile = {};
    std::chrono::seconds signatureValidity = kDefaultSignatureValidity;
    std::size_t keep = kDefaultKeptReleases;  // releases kept in the store, the live one counted
    // Only the plan is wanted: the key is neither needed nor read.
    bool dryRun = false;
};

// What a publish will do, worked out before anything is written.
struct PublishPlan {
    PublishRequest request;
    ClientTree tree;
    std::optional<std::filesystem::path> live;
    PublishState previous;
    std::shared_ptr<const SigningKey> key;  // loaded from request.keyFile, or none
    std::vector<std::string> critical;      // entry paths, in list order
    std::vector<std::string> added, changed, unchanged, removed;
    std::vector<std::string> nowCritical, nowNormal;
    std::uint64_t bytesToCompress = 0;
    // The live release already is what the publish would make: it stays live as it is.
    bool changesNothing = false;
};

// Hears how a publish goes; the tool prints it, tests ignore it.
class PublishProgress {
  public:
    virtual ~PublishProgress() = default;
    virtual void stage(const std::string&) {}
    virtual void compressing(std::size_t /*filesDone*/, std::size_t /*files*/,
                             std::uint64_t /*bytesDone*/, std::uint64_t /*bytes*/,
                             std::chrono::steady_clock::duration /*elapsed*/) {}
};

struct PublishResult {
    std::size_t files = 0;
    std::size_t compressed = 0;
    std::filesystem::path release;
    bool changed = true;  // false: the live release stays, nothing was written
};

// Reads the tree, the live release's state and the flags, and checks all of it: a critical
// path that is not a file of the tree, a name no list line can carry, an output folder inside
// the tree, a key file that cannot be read, no key when the live list is signed (but for a dry
// run). Writes nothing. Throws PublishError.
PublishPlan planPublish(const PublishRequest& request);

// The plan in words, one change a line, for --dry-run.
std::string describePlan(const PublishPlan& plan);

// Builds the planned release beside the live one (unchanged files keep their archives),
// checks it, and switches it in; a plan that changes nothing leaves the live release as it is.
// Throws PublishError; the live release is untouched then.
PublishResult executePlan(const PublishPlan& plan, PublishProgress& progress);

// The server folder's own name ("patchlist_1"), whatever separators end the path given.
std::string serverFolderName(const std::filesystem::path& serverFolder);

// The checks the host checker makes of a server folder, on a release built in `building` before
// it goes live; throws PublishError with every error found.
void checkRelease(const std::filesystem::path& building, const std::filesystem::path& serverFolder);

// Plans and executes in one step, quietly: `critical` are added to the remembered set.
PublishResult publishClientTree(const std::filesystem::path& clientDir,
                                const std::filesystem::path& serverFolder,
                                const std::vector<std::string>& critical);

}  // namespace corvane
