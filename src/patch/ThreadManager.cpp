#include "patch/ThreadManager.h"

#include <fcntl.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

#include "patch/ArchiveFeed.h"
#include "patch/ClientPath.h"
#include "patch/DiskFloor.h"
#include "patch/LastUpdateStamp.h"
#include "patch/LineSeparetor.h"
#include "patch/PatchList.h"
#include "patch/PatchTexts.h"
#include "patch/RequestName.h"
#include "patch/Unpack.h"
#include "platform/ClientFolder.h"
#include "platform/DetachedSignature.h"
#include "platform/FileDigest.h"
#include "platform/FileKit.h"
#include "platform/Log.h"
#include "platform/ProgressBar.h"
#include "platform/SignedText.h"

namespace corvane {

namespace {

constexpr double kFileBarInterval = 1.0 / 60;
// An archive this small decodes in about the time of a request: it is decoded on the worker's
// thread once it arrived, and its outcome is known before the next request; only the decode
// of a larger file runs beside the downloads.
constexpr std::uint64_t kOverlapMinArchiveBytes = 16 * 1024;

// Ends the transfer of a file the run will not keep: the file before it ended the run, or the
// cancel came.
class TransferAbandoned : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Entries examined ahead of the one whose outcome is taken: enough to keep every examiner busy
// behind a large file, few enough that a cancel or a failure leaves little started in vain.
constexpr std::size_t kEntriesAhead = 16;
// Files digested at once.
constexpr unsigned kMostCheckThreads = 2;

// As many examiners as cores the process may use, up to the most.
unsigned checkThreads() {
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) != 0) {
        return 1;
    }
    return std::clamp(static_cast<unsigned>(CPU_COUNT(&usable)), 1u, kMostCheckThreads);
}

// Runs a step when the scope ends, however it ends.
class ScopeExit {
  public:
    explicit ScopeExit(std::function<void()> step) : step_(std::move(step)) {}
    ~ScopeExit() { step_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

  private:
    std::function<void()> step_;
};

std::filesystem::path archiveOf(const std::filesystem::path& target) {
    std::filesystem::path archive = target;
    archive += ".zip";
    return archive;
}

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// Makes the missing folders of an entry's target. Throws TargetPlacementError when the target
// cannot stand there: a folder holds its name, a component of its path is a file, a name or
// the path is too long.
void makeFoldersOf(const std::filesystem::path& target) {
    std::error_code error;
    if (std::filesystem::is_directory(target, error)) {
        throw TargetPlacementError(target, "a folder holds the target's name");
    }
    const std::filesystem::path folder = target.parent_path();
    std::filesystem::create_directories(folder, error);
    if (!error) {
        return;
    }
    // A file where a folder should be is reported as an existing name by some libraries.
    std::error_code ignored;
    if (isPlacementError(error.value()) ||
        (error == std::errc::file_exists && !std::filesystem::is_directory(folder, ignored))) {
        throw TargetPlacementError(target, "its folder cannot be made (" + error.message() + ")");
    }
    throw std::filesystem::filesystem_error("cannot make the folder", folder, error);
}

// The download's temporary archive beside the target, emptied. Throws TargetPlacementError for
// a name the file system cannot hold, FileError otherwise.
void openArchiveFeed(std::optional<ArchiveFeed>& feed, const std::filesystem::path& target) {
    try {
        feed.emplace(archiveOf(target));
    } catch (const FileError& failure) {
        if (isPlacementError(failure.error())) {
            throw TargetPlacementError(target, failure.what());
        }
        throw;
    }
}
// A fetched patch list whose text is something else (a page, an empty body).
class NotAPatchList : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Message ids of the run's outcomes.
constexpr int kAllUpdated = 4;
constexpr int kCancelled = 6;
constexpr int kUpToDate = 7;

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
      serverNum(window.selectedServer()),
      clientDir_(clientFolder(clientDirError_)),
      diskFloor_(clientDir_, settings.minFreeDiskBytes),
      fileBarPacer_(clock, kFileBarInterval) {
    setThreadName("patch worker");
}

void ThreadForDownLoad::disconnectHttp() {
    std::lock_guard<std::mutex> guard(httpLock_);
    if (http) {
        http->disconnect();
    }
}

void ThreadForDownLoad::Execute() {
    setOnTerminate([this] { workerTerminated(); });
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
        setStatusText(runErrorText(window_.getLanguage()));
        synchronize([this] { showStatus(); });
        synchronize([this] { fillProgressBars(); });
    }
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
    std::lock_guard<std::mutex> guard(httpLock_);
    http = std::move(client);
}

void ThreadForDownLoad::checkFiles() {
    synchronize([this] { resetTotalProgress(); });
    fetchLists();

    totalprogressV = listF.empty() ? 0 : kFullBarWidth / static_cast<double>(listF.count());
    setStatusText(scanText(window_.getLanguage()));
    synchronize([this] { showStatus(); });

    PatchListCuts cuts = cutPatchList(listF.text());
    ListWithCriticalF = std::move(cuts.critical);
    ListWithNormalF = std::move(cuts.normal);
    const StringList& chosen = window_.isCriticalCheck() ? ListWithCriticalF : ListWithNormalF;
    // Entries are examined on threads of the check's own, a few ahead of the one whose outcome
    // is taken next, so the queue and the total bar follow the list's order.
    std::atomic<bool> abandoned{false};
    const auto stopRequested = [this, &abandoned] { return terminated() || abandoned.load(); };
    TaskLane examiners("patch check", checkThreads());
    std::deque<std::future<EntryVerdict>> ahead;
    const ScopeExit stopExaminers([&abandoned] { abandoned = true; });
    std::size_t next = 0;
    for (std::size_t at = 0; at < chosen.count(); ++at) {
        for (; next < chosen.count() && next < at + kEntriesAhead; ++next) {
            ahead.push_back(examiners.submit([this, &entry = chosen[next], &stopRequested] {
                return examineEntry(entry, stopRequested);
            }));
        }
        const EntryVerdict verdict = ahead.front().get();
        ahead.pop_front();
        // A cancel is seen at the start of each entry, whatever its examination found.
        if (terminated() || !verdict.stepped) {
            continue;
        }
        if (verdict.queued) {
            ListWithUpdate.push_back(*verdict.queued);
        }
        synchronize([this] { stepTotalProgress(); });
    }
}

void ThreadForDownLoad::fetchLists() {
    const std::array<std::pair<std::string, StringList*>, 4> fetches{{
        {URL + "/patchlist.patchl", &listF},
        {settings_.customUrl + "custom_patchlist1/list.patchl", &ListWithCustom1},
        {settings_.customUrl + "custom_patchlist2/list.patchl", &ListWithCustom2},
        {settings_.customUrl + "custom_patchlist3/list.patchl", &ListWithCustom3},
    }};
    const auto unavailable = [this](const std::string& address, const StringList* list) {
        logCaughtError("list " + address + " unavailable");
        if (list == &listF) {
            patchListUnavailable_ = true;
        }
        setStatusText(listErrorText(window_.getLanguage()));
        synchronize([this] { showStatus(); });
    };
    // A list is text of a bounded size; the archives after them are bounded by the disk floor.
    http->setMaxBodyBytes(settings_.maxListBytes);
    for (const auto& [address, list] : fetches) {
        // An error status, a body over the cap, a refused signature and a patch list that does
        // not begin with its marker are all a list that cannot be had.
        try {
            list->setText(fetchList(address, list == &listF));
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

std::string ThreadForDownLoad::fetchList(const std::string& address, bool isPatchList) {
    if (!isPatchList) {
        return http->getText(address);
    }
    // The patch list decides what lands in the client folder, so it must be the publisher's;
    // the custom lists are read by nothing.
    const std::string text =
        getSignedText(*http, address, patchListName(), {settings_.publisherKey, window_});
    const std::string_view list = withoutByteOrderMark(text);
    if (!beginsWithCriticalMarker(list)) {
        throw NotAPatchList(address + ": does not begin with [CRITICAL]");
    }
    return std::string(list);
}

ThreadForDownLoad::EntryVerdict ThreadForDownLoad::examineEntry(
    const std::string& entry, const std::function<bool()>& stopRequested) const {
    if (stopRequested()) {
        return {.stepped = false};
    }
    const StringList parts = separateLine(entry);
    const std::string& path = parts[0];
    const std::string& digest = parts[1];
    const auto local = clientFilePath(clientDir_, path);
    if (!local) {
        return {};
    }
    const std::optional<bool> damaged = differsFromList(*local, path, digest, stopRequested);
    if (!damaged) {
        return {.stepped = false};  // stopped in the digest: the entry takes no progress step
    }
    if (*damaged) {
        return {.queued = QueuedFile{path, digest}};
    }
    return {};
}

std::optional<bool> ThreadForDownLoad::differsFromList(
    const std::filesystem::path& local, const std::string& path, const std::string& digest,
    const std::function<bool()>& stopRequested) const {
    switch (localKindOf(local)) {
        case LocalKind::Missing:
            return true;
        case LocalKind::Other:
            // Replaced by a regular file, whatever the list says of it.
            logInfo("not a regular file, replaced: " + local.string());
            return true;
        case LocalKind::Regular:
            break;
    }
    if (isProtected(path)) {
        return false;
    }
    try {
        const auto md5 = md5OfFile(local, stopRequested);
        if (!md5) {
            return std::nullopt;
        }
        return md5Text(*md5) != digest;
    } catch (const NotRegularFileError&) {
        logCaughtError("not a regular file, replaced");
        return true;
    }
}

void ThreadForDownLoad::updateFiles() {
    const std::size_t queued = ListWithUpdate.size();
    if (queued > 0) {
        synchronize([this] { resetTotalProgress(); });
        totalprogressV = kFullBarWidth / static_cast<double>(queued);
        decodeLane_.emplace("patch decode");
        try {
            for (const QueuedFile& file : ListWithUpdate) {
                if (terminated()) {
                    finishDecode();
                    showCancel();
                    break;
                }
                if (!downloadFile(*http, URL + requestName(file.path) + ".zip", file)) {
                    showCancel();
                    break;
                }
            }
            finishDecode();
        } catch (...) {
            dropDecode();
            throw;
        }
        decodeLane_.reset();
    }
    showFinalStatus(queued);
}

void ThreadForDownLoad::showCancel() {
    setStatusText(cancelText(window_.getLanguage()));
    synchronize([this] { showStatus(); });
}

bool ThreadForDownLoad::downloadFile(Http& client, const std::string& address,
                                     const QueuedFile& file) {
    // Made from a value: clang 14 cannot yet default-construct a nested struct with member
    // initialisers in place here.
    Download& current = download_.emplace(Download{});
    current.file = &file;
    const ScopeExit endDownload([this] { download_.reset(); });
    std::optional<ArchiveFeed> feed;
    std::exception_ptr diskFull;
    std::optional<TargetPlacementError> unplaced;
    try {
        current.target = clientFilePath(clientDir_, file.path).value();
        makeFoldersOf(current.target);
        openArchiveFeed(feed, current.target);
        current.feed = &*feed;
        if (!decoding_) {
            openDownloadSteps();
        }
        client.get(address, [&](const char* data, std::size_t size) {
            diskFloor_.reserve(size);
            feed->append(data, size);
        });
    } catch (const TransferAbandoned&) {
        // The file before it ended the run or the cancel came: this file was never begun.
    } catch (const DiskFloorError&) {
        // A host that sends without end fills no disk: the run ends, and nothing of the
        // download stays.
        diskFull = std::current_exception();
    } catch (const TargetPlacementError& failure) {
        unplaced = failure;
    } catch (const std::exception&) {
        // A failed download leaves an empty or cut archive; the decode tells that apart from
        // a complete one and keeps the target.
        logCaughtError("download of " + address + " failed");
    }
    if (feed) {
        feed->close();
    }
    if (!current.stepsOpen && !current.cancelled && !current.earlierFailure) {
        openDownloadSteps();
    }
    if (current.cancelled || current.earlierFailure || diskFull) {
        if (feed) {
            removeQuietly(feed->path());
        }
        if (current.cancelled) {
            return false;
        }
        std::rethrow_exception(current.earlierFailure ? current.earlierFailure : diskFull);
    }
    if (unplaced) {
        failAlone(file, *unplaced);
        return true;
    }
    setStatusText(updatingText(window_.getLanguage(), entryFileName(file.path)));
    synchronize([this] { showStatus(); });
    if (!current.decodedBeside) {
        unpackFile(file, current.target);
    } else if (feed->size() < kOverlapMinArchiveBytes) {
        finishDecode();
    }
    return true;
}

// The download's steps come after those of the file before it: once that decode has ended
// (its step of the total bar shown) and no cancel came meanwhile, the download's own steps
// are shown as far as the transfer got, and its decode starts.
void ThreadForDownLoad::openDownloadSteps() {
    Download& current = *download_;
    try {
        finishDecode();
    } catch (...) {
        current.earlierFailure = std::current_exception();
        return;
    }
    if (terminated()) {
        current.cancelled = true;
        return;
    }
    current.stepsOpen = true;
    setStatusText(downloadText(window_.getLanguage(), entryFileName(current.file->path)));
    synchronize([this] { showStatus(); });
    if (current.begun) {
        synchronize([this] { resetFileProgress(); });
        fileBarPacer_.shown();
        if (current.workSeen) {
            fileBarPacer_.markChanged();
        }
    }
    if (current.ended) {
        showOwedFileProgress();
        synchronize([this] { resetFileProgress(); });
    }
    if (current.begun) {
        decodeBesideIfLarge();
    }
}

bool ThreadForDownLoad::transferStepsWait(TransferEvent event) {
    if (!download_ || download_->stepsOpen) {
        return false;
    }
    Download& current = *download_;
    current.begun = current.begun || event == TransferEvent::Begin;
    current.announced = static_cast<std::int64_t>(fileprogressM);
    current.workSeen = current.workSeen || event == TransferEvent::Work;
    current.ended = current.ended || event == TransferEvent::End;
    if (decoding_ &&
        decoding_->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return true;
    }
    openDownloadSteps();
    if (current.cancelled || current.earlierFailure) {
        throw TransferAbandoned("the transfer of " + current.file->path + " is not needed");
    }
    return true;
}

void ThreadForDownLoad::decodeBesideIfLarge() {
    Download& current = *download_;
    if (current.feed == nullptr || current.decodedBeside ||
        (current.announced > 0 &&
         static_cast<std::uint64_t>(current.announced) < kOverlapMinArchiveBytes)) {
        return;
    }
    current.decodedBeside = true;
    const UnpackChecks checks{.diskFloor = &diskFloor_,
                              .cancelled = [this] { return terminated(); }};
    const std::filesystem::path archive = current.feed->path();
    std::future<UnpackResult> result;
    try {
        result = decodeLane_->submit([reader = current.feed->openReader(), archive,
                                      target = current.target, digest = current.file->digest,
                                      checks]() mutable {
            return unpackStream(std::move(reader), archive, target, digest, checks);
        });
    } catch (const FileError& failure) {
        result =
            decodeLane_->submit([archive, what = std::string(failure.what())]() -> UnpackResult {
                throw ArchiveOpenError(archive, what);
            });
    }
    decoding_.emplace(
        Decoding{.file = current.file, .target = current.target, .result = std::move(result)});
}

void ThreadForDownLoad::finishDecode() {
    if (!decoding_) {
        return;
    }
    Decoding finished = std::move(*decoding_);
    decoding_.reset();
    UnpackResult result;
    try {
        result = finished.result.get();
    } catch (const TargetPlacementError& failure) {
        failAlone(*finished.file, failure);
        return;
    }
    countUnpackResult(result, *finished.file, finished.target);
    synchronize([this] { stepTotalProgress(); });
}

// A name this file system cannot hold is the entry's fault, not the run's: the later entries
// are still updated, and nothing of this one stays.
void ThreadForDownLoad::failAlone(const QueuedFile& file, const TargetPlacementError& failure) {
    logError("not replaced: " + file.path + ": " + failure.what());
    removeQuietly(archiveOf(failure.file()));
    ++filesNotReplaced_;
    synchronize([this] { stepTotalProgress(); });
}

void ThreadForDownLoad::dropDecode() {
    if (decoding_) {
        try {
            decoding_->result.get();
        } catch (...) {
            logCaughtError("decode of " + decoding_->file->path + " after the run failed");
        }
        decoding_.reset();
    }
    decodeLane_.reset();
}

void ThreadForDownLoad::unpackFile(const QueuedFile& file, const std::filesystem::path& target) {
    const UnpackChecks checks{.diskFloor = &diskFloor_,
                              .cancelled = [this] { return terminated(); }};
    UnpackResult result;
    try {
        result = unpackArchive(archiveOf(target), target, file.digest, checks);
    } catch (const TargetPlacementError& failure) {
        failAlone(file, failure);
        return;
    }
    countUnpackResult(result, file, target);
    synchronize([this] { stepTotalProgress(); });
}

void ThreadForDownLoad::countUnpackResult(UnpackResult result, const QueuedFile& file,
                                          const std::filesystem::path& target) {
    if (result == UnpackResult::Incomplete) {
        logError("not replaced: " + target.string() +
                 ": the download ended before the end of its stream");
    } else if (result == UnpackResult::Mismatch) {
        logError("not replaced: " + target.string() + ": the decoded content's MD5 is not " +
                 file.digest);
    }
    // A cancelled decode keeps the target as it was; the loop then ends on the cancel text.
    if (result != UnpackResult::Replaced && result != UnpackResult::Cancelled) {
        ++filesNotReplaced_;
    }
}

void ThreadForDownLoad::showFinalStatus(std::size_t queued) {
    const bool cancelled = terminated();
    if (!cancelled && (patchListUnavailable_ || filesNotReplaced_ > 0)) {
        // An unreadable list is not an up-to-date client, and a file that kept its old
        // content is not an updated one: the run ends on an error text.
        const int language = window_.getLanguage();
        setStatusText(patchListUnavailable_ ? listErrorText(language) : runErrorText(language));
        synchronize([this] { showStatus(); });
        return;
    }
    window_.setStatus(cancelled ? kCancelled : queued > 0 ? kAllUpdated : kUpToDate);
    synchronize([this] { showStatus(); });
    synchronize([this] { showStatusMessage(); });
}

void ThreadForDownLoad::releaseRun() {
    runLock_.reset();
    {
        std::lock_guard<std::mutex> guard(httpLock_);
        http.reset();
    }
    for (StringList* list : {&listF, &ListWithNormalF, &ListWithCriticalF, &ListWithCustom1,
                             &ListWithCustom2, &ListWithCustom3}) {
        list->clear();
    }
    ListWithUpdate.clear();
}

void ThreadForDownLoad::setStatusText(std::string text) {
    status = std::move(text);
}

void ThreadForDownLoad::httpWorkBegin(std::int64_t announced) {
    fileprogressM = static_cast<double>(announced);
    if (transferStepsWait(TransferEvent::Begin)) {
        return;
    }
    synchronize([this] { resetFileProgress(); });
    fileBarPacer_.shown();
    if (download_) {
        download_->announced = announced;
        decodeBesideIfLarge();
    }
}

void ThreadForDownLoad::httpWork(std::int64_t countSoFar) {
    fileprogressV = static_cast<double>(countSoFar);
    if (transferStepsWait(TransferEvent::Work)) {
        return;
    }
    fileBarPacer_.markChanged();
    if (fileBarPacer_.due()) {
        synchronize([this] { setFileProgress(); });
        fileBarPacer_.shown();
    }
}

void ThreadForDownLoad::httpWorkEnd() {
    if (transferStepsWait(TransferEvent::End)) {
        stampToday();
        return;
    }
    showOwedFileProgress();
    stampToday();
    synchronize([this] { resetFileProgress(); });
}

void ThreadForDownLoad::showOwedFileProgress() {
    if (fileBarPacer_.owed()) {
        synchronize([this] { setFileProgress(); });
        fileBarPacer_.shown();
    }
}

void ThreadForDownLoad::stampToday() {
    today = std::chrono::system_clock::now();
    window_.stampLastUpdate(serverNum, lastUpdateStamp(today));
}

void ThreadForDownLoad::showStatus() {
    window_.showStatusText(status);
}

void ThreadForDownLoad::showStatusMessage() {
    window_.showStatusMessage();
}

void ThreadForDownLoad::resetFileProgress() {
    window_.setFileProgress(0);
}

void ThreadForDownLoad::resetTotalProgress() {
    window_.setTotalProgress(0);
}

void ThreadForDownLoad::setFileProgress() {
    window_.showTransferBytes(fileprogressV, fileprogressM);
    if (fileprogressM != 0) {
        window_.setFileProgress(fileBarWidth(fileprogressV, fileprogressM));
    }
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
