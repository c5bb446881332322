#include "patch/EntryCheck.h"

#include <utility>

#include "patch/ClientPath.h"
#include "patch/LineSeparetor.h"
#include "platform/FileDigest.h"
#include "platform/Log.h"
#include "support/md5.h"

namespace corvane {

namespace {

// Files digested at once, at most: as many as cores the process may use.
constexpr unsigned kMostCheckThreads = 2;

// Configuration files the player edits; an existing one is never checked or replaced.
bool isProtected(const std::string& path) {
    for (const char* name : {"Option.ini", "chatfilter.ini", "User.ini"}) {
        if (path.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// What the check finds at an entry's local path, before any digest.
enum class LocalKind { Missing, Regular, Other };

// A folder of the entry's name counts as missing; a FIFO, a socket or a device is no client
// file, and is never opened.
LocalKind localKindOf(const std::filesystem::path& file) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
        return LocalKind::Missing;
    }
    return std::filesystem::is_regular_file(status) ? LocalKind::Regular : LocalKind::Other;
}

// The verdict on an entry that needs no digest: its path has no place in the client folder,
// its file is missing or no regular file, or the player's to edit.
std::optional<EntryVerdict> judgedWithoutDigest(const std::optional<std::filesystem::path>& local,
                                                const std::string& path,
                                                const std::string& digest) {
    if (!local) {
        return EntryVerdict{};
    }
    switch (localKindOf(*local)) {
        case LocalKind::Missing:
            return EntryVerdict{.queued = QueuedFile{path, digest}};
        case LocalKind::Other:
            // Replaced by a regular file, whatever the list says of it.
            logInfo("not a regular file, replaced: " + local->string());
            return EntryVerdict{.queued = QueuedFile{path, digest}};
        case LocalKind::Regular:
            break;
    }
    if (isProtected(path)) {
        return EntryVerdict{};
    }
    return std::nullopt;
}

}  // namespace

EntryCheck::EntryCheck(std::filesystem::path clientDir, std::function<bool()> cancelled)
    : clientDir_(std::move(clientDir)),
      cancelled_(std::move(cancelled)),
      examiners_("patch check", usableCores(kMostCheckThreads)) {}

EntryCheck::~EntryCheck() {
    abandoned_ = true;
}

bool EntryCheck::stopRequested() const {
    return abandoned_.load() || cancelled_();
}

std::future<EntryVerdict> EntryCheck::examine(const std::string& entry) {
    const StringList parts = separateLine(entry);
    std::string path = parts[0];
    std::string digest = parts[1];
    std::optional<std::filesystem::path> local = clientFilePath(clientDir_, path);
    // What needs no digest is judged here at once: waking an examiner for it would take
    // longer than the look.
    if (std::optional<EntryVerdict> judged = judgedWithoutDigest(local, path, digest)) {
        std::promise<EntryVerdict> verdict;
        verdict.set_value(std::move(*judged));
        return verdict.get_future();
    }
    return examiners_.submit(
        [this, local = std::move(*local), path = std::move(path), digest = std::move(digest)] {
            return digestVerdict(local, path, digest);
        });
}

EntryVerdict EntryCheck::digestVerdict(const std::filesystem::path& local, const std::string& path,
                                       const std::string& digest) const {
    if (stopRequested()) {
        return {.stepped = false};
    }
    try {
        const auto md5 = md5OfFile(local, [this] { return stopRequested(); });
        if (!md5) {
            return {.stepped = false};  // stopped in the digest: the entry takes no progress step
        }
        std::pair<std::string, std::filesystem::path> digested{md5Text(*md5), local};
        if (digested.first != digest) {
            return {.queued = QueuedFile{path, digest}, .digested = std::move(digested)};
        }
        return {.digested = std::move(digested)};
    } catch (const NotRegularFileError&) {
        logCaughtError("not a regular file, replaced");
        return {.queued = QueuedFile{path, digest}};
    }
}

}  // namespace corvane
