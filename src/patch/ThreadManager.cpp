#include "patch/ThreadManager.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "patch/ArchiveNames.h"
#include "patch/ClientPath.h"
#include "patch/FailureCause.h"
#include "patch/HttpBodyFeed.h"
#include "patch/KeptDownloads.h"
#include "patch/LastUpdateStamp.h"
#include "patch/LineSeparetor.h"
#include "patch/PatchList.h"
#include "patch/PatchTexts.h"
#include "patch/ReleaseFile.h"
#include "patch/UpdatePipeline.h"
#include "platform/ClientFolder.h"
#include "platform/DetachedSignature.h"
#include "platform/FileKit.h"
#include "platform/Log.h"
#include "platform/ProgressBar.h"
#include "platform/SignedText.h"
#include "support/ScopeExit.h"

namespace corvane {

namespace {

constexpr double kFileBarInterval = 1.0 / 60;
// How often a wait to try a transfer again looks at the cancel.
constexpr double kRetryWaitStepSeconds = 0.005;

// Message ids of the run's outcomes.
constexpr int kAllUpdated = 4;
constexpr int kCancelled = 6;
constexpr int kUpToDate = 7;

// A release file names one folder: a few dozen bytes.
constexpr std::uint64_t kMaxReleaseFileBytes = 256;

// What came without the `.zip`s, for the run's line; nothing when everything came with them.
std::string withoutArchiveSummary(const UpdateOutcome& updated) {
    if (updated.copied == 0 && updated.assembled == 0) {
        return {};
    }
    return "; " + std::to_string(updated.copied) + " copied from local files, " +
           std::to_string(updated.assembled) + " made from chunks (" +
           std::to_string(updated.chunks.bytesFetched) + " bytes fetched, " +
           std::to_string(updated.chunks.bytesReused) + " reused)";
}

// Every file the list names, the fast check's too: an archive must take none of their names.
ArchiveNames listedFiles(const StringList& entries) {
    ArchiveNames listed;
    for (std::size_t at = 0; at < entries.count(); ++at) {
        listed.addListed(separateLine(entries[at])[0]);
    }
    return listed;
}

}  // namespace

// The patch list as the signature names it: its path below the distribution base address.
std::string ThreadForDownLoad::patchListName() const {
    const std::string folder =
        URL.starts_with(settings_.distUrl) ? URL.substr(settings_.distUrl.size()) : URL;
    return folder + "patchlist.patchl";
}

ThreadForDownLoad::ThreadForDownLoad(UiThread& ui, PatchWindow& window,
                                     const BuildSettings& settings, const Clock& clock)
    : WorkerThread(ui),
      window_(window),
      settings_(settings),
      URL(window.fileAreaUrl()),
      mirrors_(settings, URL),
      serverNum(window.selectedServer()),
      requestsInFlight_(static_cast<std::size_t>(std::max(1, window.requestsInFlight()))),
      keptDownloadsLimit_(window.keptDownloadsLimit()),
      network_(window.networkOptions()),
      clientDir_(clientFolder(clientDirError_)),
      diskFloor_(clientDir_, settings.minFreeDiskBytes),
      handOffs_(
          window, [this](const std::function<void()>& step) { WorkerThread::synchronize(step); },
          clock, kFileBarInterval),
      clock_(clock),
      meter_(clock) {
    setThreadName("patch worker");
}

void ThreadForDownLoad::disconnectHttp() {
    std::lock_guard<std::mutex> guard(httpLock_);
    disconnected_ = true;
    if (http) {
        http->disconnect();
    }
    if (requests_) {
        requests_->disconnect();
    }
    if (chunkFetcher_) {
        chunkFetcher_->disconnect();
    }
}

void ThreadForDownLoad::Execute() {
    setOnTerminate([this] { workerTerminated(); });
    startedAt_ = clock_.now();
    try {
        synchronize([this] { lockForPatching(); });
        if (clientDirError_) {
            // A client folder removed under the launcher: no path of the run could be placed.
            throw std::filesystem::filesystem_error("cannot get the client directory",
                                                    clientDirError_);
        }
        lockClientFolder();
        createHttp();
        checkFiles();
        updateFiles();
        synchronize([this] { unlockAfterPatching(); });
        synchronize([this] { fillProgressBars(); });
    } catch (...) {
        // Whatever reaches the run ends it with one text; the message id stays as it was.
        logCaughtError("patch run of " + URL + " failed");
        // Texts that wait tell of files after the failure: they are never shown.
        handOffs_.discardTexts();
        const std::string cause = failureCauseText(window_.getLanguage(), std::current_exception());
        outcome_ = "failed" + (cause.empty() ? std::string() : ": " + cause);
        setStatusText(runErrorText(window_.getLanguage()));
        synchronize([this, &cause] {
            showStatus();
            window_.showFailureCause(cause);
        });
        synchronize([this] { fillProgressBars(); });
    }
    logRun();
    releaseRun();
}

void ThreadForDownLoad::lockClientFolder() {
    // Two runs on one folder (two launchers, or the launcher and the console patcher) would
    // rename each other's half-written files into place: the second run ends at once.
    try {
        runLock_.emplace(clientDir_, kRunLockFileName);
    } catch (const FileError& failure) {
        if (failure.error() != EACCES && failure.error() != EROFS && failure.error() != EPERM) {
            throw;
        }
        // A client folder this user may not write to is still checked, as before runs locked.
        logCaughtError("patch run of " + clientDir_.string() + " without its lock");
        return;
    }
    for (const std::filesystem::path& leftover : removeAtomicFileLeftovers(clientDir_)) {
        logInfo("removed the leftover of an ended run: " + leftover.string());
    }
}

void ThreadForDownLoad::createHttp() {
    auto client = createWorkerHttp(settings_.userAgent, *this);
    client->setCaFile(settings_.caFile);
    client->setNetwork(network_);
    std::lock_guard<std::mutex> guard(httpLock_);
    http = std::move(client);
}

// The mirror list's hosts join the build's: whatever the host names is fetched only on its
// publisher's signature (in a build with a key), and every file is checked against the list.
void ThreadForDownLoad::readMirrorList() {
    // The run's bookkeeping, not a file of the client: no bar moves for it.
    const UnseenTransfers unseen(*http);
    mirrors_.readMirrorList(*http, {settings_.publisherKey, window_});
}

// The release the server folder serves as the run begins, read through its link: the run takes
// its list and archives from there, so that a switch to a newer release meanwhile cannot mix
// the two. Without a release file (a host laid out by hand or by an earlier publisher) the run
// uses the server folder's address as it always did.
std::string ThreadForDownLoad::releaseFileArea() {
    const std::string serverArea = mirrors_.serverArea();
    const std::string address = serverArea + kReleaseFileName;
    // The release file is the run's bookkeeping, not a file of the client: no bar moves for it.
    const UnseenTransfers unseen(*http);
    const ScopeExit restore([&] { http->setMaxBodyBytes(0); });
    http->setMaxBodyBytes(kMaxReleaseFileBytes);
    const RevalidatedRequests fresh(*http);
    std::string text;
    try {
        text = mirrors_.fetch(
            address, [this](const std::string& on) { return http->getText(on); },
            [this] { return terminated(); });
    } catch (const HttpStatusError&) {
        return mirrors_.serverArea();
    } catch (const HttpBodyTooLargeError&) {
        logCaughtError("release file " + address + " ignored, the run reads " +
                       mirrors_.serverArea());
        return mirrors_.serverArea();
    }
    const std::optional<std::string> pinned = pinnedFileArea(mirrors_.serverArea(), text);
    if (!pinned) {
        logInfo("release file " + address +
                " names no release of its server folder; the run reads " + mirrors_.serverArea());
        return mirrors_.serverArea();
    }
    return *pinned;
}

void ThreadForDownLoad::fetchLists() {
    readMirrorList();
    const std::string fileArea = releaseFileArea();
    const std::array<std::pair<std::string, StringList*>, 4> fetches{{
        {fileArea + "/patchlist.patchl", &listF},
        {settings_.customUrl + "custom_patchlist1/list.patchl", &ListWithCustom1},
        {settings_.customUrl + "custom_patchlist2/list.patchl", &ListWithCustom2},
        {settings_.customUrl + "custom_patchlist3/list.patchl", &ListWithCustom3},
    }};
    // Called inside the handler of what made the list unavailable.
    const auto unavailable = [this](const std::string& address, const StringList* list) {
        logCaughtError("list " + address + " unavailable");
        const std::string cause = failureCauseText(window_.getLanguage(), std::current_exception());
        if (list == &listF) {
            patchListUnavailable_ = true;
            outcome_ = "list unavailable: " + cause;
        }
        setStatusText(listErrorText(window_.getLanguage()));
        synchronize([this, &cause] {
            showStatus();
            window_.showFailureCause(cause);
        });
    };
    // A list is text of a bounded size; the archives after them are bounded by the disk floor.
    http->setMaxBodyBytes(settings_.maxListBytes);
    const RevalidatedRequests fresh(*http);
    for (const auto& [address, list] : fetches) {
        // An error status, a body over the cap, a refused signature and a patch list that does
        // not begin with its marker are all a list that cannot be had.
        try {
            list->setText(fetchList(address, list == &listF));
            if (list == &listF) {
                // The files come from where the list came from, the other hosts after it.
                fileAreas_ = mirrors_.areasOf(fileArea);
            }
        } catch (const HttpStatusError&) {
            unavailable(address, list);
            break;
        } catch (const HttpBodyTooLargeError&) {
            unavailable(address, list);
            break;
        } catch (const SignatureRefused&) {
            unavailable(address, list);
            break;
        } catch (const NotAPatchList&) {
            unavailable(address, list);
            break;
        }
    }
    http->setMaxBodyBytes(0);
}

// Lists on the distribution host (the custom lists too, where the build puts them there) come
// from a mirror when the host cannot serve them.
std::string ThreadForDownLoad::fetchList(const std::string& address, bool isPatchList) {
    return mirrors_.fetch(
        address,
        [this, isPatchList](const std::string& on) {
            return isPatchList ? fetchPatchList(on) : http->getText(on);
        },
        [this] { return terminated(); });
}

std::string ThreadForDownLoad::fetchPatchList(const std::string& address) {
    // The patch list decides what lands in the client folder, so it must be the publisher's;
    // the custom lists are read by nothing.
    const std::string text =
        getSignedText(*http, address, patchListName(), {settings_.publisherKey, window_});
    const std::string_view list = withoutByteOrderMark(text);
    // A list cut short by a host that crashed while writing it holds zero-filled blocks.
    if (const std::optional<std::string> fault = patchListFault(list)) {
        throw NotAPatchList(address + ": " + *fault);
    }
    return std::string(list);
}

void ThreadForDownLoad::updateFiles() {
    const std::size_t queued = ListWithUpdate.size();
    filesFetched_ = queued;
    std::size_t notReplaced = 0;
    KeptDownloads kept(clientDir_, keptDownloadsLimit_);
    const ScopeExit tidy([&kept] { kept.removeFolderIfEmpty(); });
    if (!patchListUnavailable_ && !terminated()) {
        kept.keepOnly(listedPaths());
    }
    if (queued > 0) {
        synchronize([this] { resetTotalProgress(); });
        totalprogressV = kFullBarWidth / static_cast<double>(queued);
        {
            auto requests = std::make_unique<HttpRequests>(
                workerHttpOptions(settings_.userAgent, settings_.caFile, network_),
                requestsInFlight_, clock_);
            std::lock_guard<std::mutex> guard(httpLock_);
            if (disconnected_) {
                requests->disconnect();
            }
            requests_ = std::move(requests);
        }
        const std::optional<ChunkManifest> manifest = takeChunkManifest();
        RouteWithoutArchive withoutArchive = routeWithoutArchive(manifest ? &*manifest : nullptr);
        const PartialAssemblies partials(clientDir_);
        const std::vector<std::string> queuedPaths = queuedEntryPaths();
        // What a cut assembly of a file no longer queued made is of no use any more.
        partials.keepOnly(queuedPaths);
        const ScopeExit tidyPartials([&] { partials.keepOnly(queuedPaths); });
        withoutArchive.context.partials = &partials;
        HttpBodyFeed feed(*requests_);
        UpdatePipeline pipeline(
            *this, feed, clientDir_, diskFloor_, [this] { return terminated(); }, &kept,
            &withoutArchive);
        updated_ = pipeline.run(ListWithUpdate, fileAreas_, listedFiles(ListWithNormalF));
        if (updated_.cancelled) {
            showCancel();
        }
        notReplaced = updated_.notReplaced;
    }
    showFinalStatus(queued, terminated(), notReplaced);
}

std::vector<std::string> ThreadForDownLoad::queuedEntryPaths() const {
    std::vector<std::string> paths;
    for (const QueuedFile& file : ListWithUpdate) {
        paths.push_back(file.path);
    }
    return paths;
}

std::vector<std::string> ThreadForDownLoad::listedPaths() const {
    std::vector<std::string> paths;
    for (const StringList* list : {&ListWithCriticalF, &ListWithNormalF}) {
        for (std::size_t at = 0; at < list->count(); ++at) {
            paths.push_back(separateLine((*list)[at])[0]);
        }
    }
    return paths;
}

void ThreadForDownLoad::showCancel() {
    setStatusText(cancelText(window_.getLanguage()));
    synchronize([this] { showStatus(); });
}

void ThreadForDownLoad::showFinalStatus(std::size_t queued, bool cancelled,
                                        std::size_t notReplaced) {
    if (!cancelled && patchListUnavailable_) {
        // An unreadable list is not an up-to-date client: its error text stands.
        return;
    }
    // The downloads are over: the speed line has nothing more to tell.
    handOffs_.speedLine(TransferProgress{});
    if (!cancelled && notReplaced > 0) {
        // A file that kept its old content is not an updated one.
        const std::string cause = filesNotUpdatedText(window_.getLanguage(), notReplaced);
        outcome_ = cause;
        setStatusText(runErrorText(window_.getLanguage()));
        synchronize([this, &cause] {
            showStatus();
            window_.showFailureCause(cause);
        });
        return;
    }
    outcome_ = cancelled ? "cancelled" : queued > 0 ? "updated" : "up to date";
    window_.setStatus(cancelled ? kCancelled : queued > 0 ? kAllUpdated : kUpToDate);
    synchronize([this] { showStatus(); });
    synchronize([this] { showStatusMessage(); });
}

// One line a run, for a player's report and the operator's questions.
void ThreadForDownLoad::logRun() {
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.1f", clock_.now() - startedAt_);
    logInfo("patch run: server " + std::to_string(serverNum) + ", " +
            (window_.isCriticalCheck() ? "fast" : "full") + " check, " +
            std::to_string(filesChecked_) + " files checked, " + std::to_string(filesFetched_) +
            " fetched, " + std::to_string(meter_.downloading().doneBytes) + " bytes, " + seconds +
            " s, " + outcome_ + withoutArchiveSummary(updated_));
}

void ThreadForDownLoad::releaseRun() {
    runLock_.reset();
    {
        std::lock_guard<std::mutex> guard(httpLock_);
        http.reset();
        requests_.reset();
        chunkFetcher_.reset();
    }
    for (StringList* list : {&listF, &ListWithNormalF, &ListWithCriticalF, &ListWithCustom1,
                             &ListWithCustom2, &ListWithCustom3}) {
        list->clear();
    }
    ListWithUpdate.clear();
    digested_.clear();
}

void ThreadForDownLoad::setStatusText(std::string text) {
    status = std::move(text);
}

void ThreadForDownLoad::httpWorkBegin(std::int64_t announced) {
    fileprogressM = static_cast<double>(announced);
    handOffs_.fileBarReset();
    handOffs_.flushIfDue();
}

void ThreadForDownLoad::httpWork(std::int64_t countSoFar) {
    fileprogressV = static_cast<double>(countSoFar);
    handOffs_.fileBarProgress(fileprogressV, fileprogressM, TransferProgress{});
    handOffs_.flushIfDue();
}

void ThreadForDownLoad::httpWorkEnd() {
    // The transfer's end reaches the bar even when the stamp fails, which then fails the
    // transfer.
    try {
        stampToday();
    } catch (...) {
        resetFileBar();
        throw;
    }
    resetFileBar();
}

void ThreadForDownLoad::resetFileBar() {
    handOffs_.fileBarReset();
    handOffs_.flushIfDue();
}

bool ThreadForDownLoad::downloadBegins(const QueuedFile& file) {
    // A cancel that came by the time the text would be shown keeps the file never begun.
    downloading_ = entryFileName(file.path);
    setStatusText(downloadText(window_.getLanguage(), downloading_));
    bool cancelled = false;
    synchronize([this, &cancelled] {
        cancelled = terminated();
        if (!cancelled) {
            showStatus();
        }
    });
    return !cancelled;
}

void ThreadForDownLoad::transferBegins(std::int64_t announced) {
    fileBarKept_ = 0;
    fileprogressM = static_cast<double>(announced);
    meter_.beginFile(announced > 0 ? static_cast<std::uint64_t>(announced) : 0);
    handOffs_.fileBarReset();
    handOffs_.flushIfDue();
}

// The bar of a resumed file shows the whole file, the kept bytes already in it: a player sees
// the download go on from where it stopped, not a smaller file begin. The speed line counts only
// what comes over the network.
void ThreadForDownLoad::transferResumes(std::uint64_t keptBytes) {
    fileBarKept_ = static_cast<double>(keptBytes);
    fileprogressM += fileBarKept_;
    transferProgress(0);
}

void ThreadForDownLoad::transferProgress(std::int64_t countSoFar) {
    fileprogressV = fileBarKept_ + static_cast<double>(countSoFar);
    meter_.fileBytes(static_cast<std::uint64_t>(countSoFar));
    TransferProgress progress = meter_.downloading();
    progress.fileName = downloading_;
    handOffs_.fileBarProgress(fileprogressV, fileprogressM, progress);
    handOffs_.flushIfDue();
}

void ThreadForDownLoad::transferEnds() {
    // As a list's: the bar drops to 0 even when the stamp fails.
    httpWorkEnd();
}

void ThreadForDownLoad::updating(const QueuedFile& file, bool briefly) {
    setStatusText(updatingText(window_.getLanguage(), entryFileName(file.path)));
    if (briefly) {
        handOffs_.statusText(status);
        return;
    }
    synchronize([this] { showStatus(); });
}

void ThreadForDownLoad::filesDone(int count) {
    for (int step = 0; step < count; ++step) {
        handOffs_.totalStep(totalprogressV);
    }
    handOffs_.flushIfDue();
}

void ThreadForDownLoad::unpacking(const QueuedFile& file, std::uint64_t read, std::uint64_t size) {
    TransferProgress progress = meter_.unpacking(read, size);
    progress.fileName = entryFileName(file.path);
    handOffs_.speedLine(progress);
    handOffs_.flush();
}

bool ThreadForDownLoad::waitToRetry(const QueuedFile& file, int retry, int of, double seconds) {
    const double until = clock_.now() + seconds;
    setStatusText(retryText(window_.getLanguage(), entryFileName(file.path), retry, of, seconds));
    synchronize([this] { showStatus(); });
    // The cancel ends the wait within a few milliseconds.
    while (!terminated()) {
        const double left = until - clock_.now();
        if (left <= 0) {
            return true;
        }
        std::this_thread::sleep_for(
            std::chrono::duration<double>(std::min(left, kRetryWaitStepSeconds)));
    }
    return false;
}

void ThreadForDownLoad::flush() {
    handOffs_.flush();
}

void ThreadForDownLoad::stampToday() {
    today = std::chrono::system_clock::now();
    // The stamp shows whole seconds: within the second already stored it would not change.
    const auto second = std::chrono::floor<std::chrono::seconds>(today);
    if (second == stampedSecond_) {
        return;
    }
    try {
        window_.stampLastUpdate(serverNum, lastUpdateStamp(today));
    } catch (const std::exception& failure) {
        throw LastUpdateStampError("the last-update stamp of server " + std::to_string(serverNum) +
                                   " could not be stored: " + failure.what());
    }
    stampedSecond_ = second;
}

void ThreadForDownLoad::synchronize(const std::function<void()>& step) {
    handOffs_.run(step);
}

void ThreadForDownLoad::showStatus() {
    window_.showStatusText(status);
}

void ThreadForDownLoad::showStatusMessage() {
    window_.showStatusMessage();
}

void ThreadForDownLoad::resetTotalProgress() {
    window_.setTotalProgress(0);
}

void ThreadForDownLoad::stepTotalProgress() {
    if (window_.totalProgress() <= kFullBarWidth) {
        window_.setTotalProgress(window_.totalProgress() + totalprogressV);
    }
}

void ThreadForDownLoad::fillProgressBars() {
    window_.setFileProgress(kFullBarWidth);
    window_.setTotalProgress(kFullBarWidth);
}

void ThreadForDownLoad::lockForPatching() {
    window_.lockForPatching();
}

void ThreadForDownLoad::unlockAfterPatching() {
    window_.unlockAfterPatching();
}

void ThreadForDownLoad::workerTerminated() {
    unlockAfterPatching();
}

}  // namespace corvane
