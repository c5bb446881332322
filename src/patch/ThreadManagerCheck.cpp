// The check of a patch run: each listed file against its digest, the digests on threads of the
// check's own.
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "patch/ClientPath.h"
#include "patch/LineSeparetor.h"
#include "patch/PatchList.h"
#include "patch/PatchTexts.h"
#include "patch/ThreadManager.h"
#include "platform/FileDigest.h"
#include "platform/Log.h"
#include "platform/ProgressBar.h"
#include "platform/TaskLane.h"
#include "support/ScopeExit.h"

namespace corvane {

namespace {

// Entries examined ahead of the one whose outcome is taken: enough to keep every examiner busy
// behind a large file, few enough that a cancel or a failure leaves little started in vain.
constexpr std::size_t kEntriesAhead = 16;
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

}  // namespace

void ThreadForDownLoad::checkFiles() {
    synchronize([this] { resetTotalProgress(); });
    fetchLists();
    if (patchListUnavailable_) {
        // Without the list nothing is scanned: its error text stays the last one shown.
        return;
    }

    totalprogressV = listF.empty() ? 0 : kFullBarWidth / static_cast<double>(listF.count());
    setStatusText(scanText(window_.getLanguage()));
    synchronize([this] { showStatus(); });

    PatchListCuts cuts = cutPatchList(listF.text());
    ListWithCriticalF = std::move(cuts.critical);
    ListWithNormalF = std::move(cuts.normal);
    const StringList& chosen = window_.isCriticalCheck() ? ListWithCriticalF : ListWithNormalF;
    // Entries are looked at a few ahead of the one whose outcome is taken next, those that need
    // a digest on threads of the check's own; the queue and the total bar follow the list's
    // order.
    std::atomic<bool> abandoned{false};
    const auto stopRequested = [this, &abandoned] { return terminated() || abandoned.load(); };
    TaskLane examiners("patch check", usableCores(kMostCheckThreads));
    std::deque<std::future<EntryVerdict>> ahead;
    const ScopeExit stopExaminers([&abandoned] { abandoned = true; });
    std::size_t next = 0;
    for (std::size_t at = 0; at < chosen.count(); ++at) {
        // Once the cancel came, no later entry is looked at, stepped or queued.
        if (terminated()) {
            break;
        }
        for (; next < chosen.count() && next < at + kEntriesAhead; ++next) {
            ahead.push_back(examineAhead(chosen[next], examiners, stopRequested));
        }
        const EntryVerdict verdict = ahead.front().get();
        ahead.pop_front();
        // A cancel that came during the entry's examination ends the check before its step.
        if (terminated() || !verdict.stepped) {
            continue;
        }
        if (verdict.queued) {
            ListWithUpdate.push_back(*verdict.queued);
        }
        synchronize([this] { stepTotalProgress(); });
    }
}

std::future<ThreadForDownLoad::EntryVerdict> ThreadForDownLoad::examineAhead(
    const std::string& entry, TaskLane& examiners,
    const std::function<bool()>& stopRequested) const {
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
    return examiners.submit(
        [this, local = std::move(*local), path = std::move(path), digest = std::move(digest),
         stopRequested] { return digestVerdict(local, path, digest, stopRequested); });
}

std::optional<ThreadForDownLoad::EntryVerdict> ThreadForDownLoad::judgedWithoutDigest(
    const std::optional<std::filesystem::path>& local, const std::string& path,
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

ThreadForDownLoad::EntryVerdict ThreadForDownLoad::digestVerdict(
    const std::filesystem::path& local, const std::string& path, const std::string& digest,
    const std::function<bool()>& stopRequested) const {
    if (stopRequested()) {
        return {.stepped = false};
    }
    try {
        const auto md5 = md5OfFile(local, stopRequested);
        if (!md5) {
            return {.stepped = false};  // stopped in the digest: the entry takes no progress step
        }
        if (md5Text(*md5) != digest) {
            return {.queued = QueuedFile{path, digest}};
        }
        return {};
    } catch (const NotRegularFileError&) {
        logCaughtError("not a regular file, replaced");
        return {.queued = QueuedFile{path, digest}};
    }
}

}  // namespace corvane
