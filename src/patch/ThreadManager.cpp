#include "patch/ThreadManager.h"

#include <fcntl.h>

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>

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
    for (const std::string& entry : chosen) {
        if (terminated()) {
            continue;
        }
        checkEntry(entry);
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

void ThreadForDownLoad::checkEntry(const std::string& entry) {
    const StringList parts = separateLine(entry);
    const std::string& path = parts[0];
    const std::string& digest = parts[1];
    if (const auto local = clientFilePath(clientDir_, path)) {
        if (const std::optional<bool> damaged = differsFromList(*local, path, digest)) {
            if (*damaged) {
                ListWithUpdate.push_back({path, digest});
            }
        } else {
            return;  // cancelled in the digest: the entry takes no progress step
        }
    }
    synchronize([this] { stepTotalProgress(); });
}

std::optional<bool> ThreadForDownLoad::differsFromList(const std::filesystem::path& local,
                                                       const std::string& path,
                                                       const std::string& digest) {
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
        const auto md5 = md5OfFile(local, [this] { return terminated(); });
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
        for (const QueuedFile& file : ListWithUpdate) {
            if (terminated()) {
                setStatusText(cancelText(window_.getLanguage()));
                synchronize([this] { showStatus(); });
                break;
            }
            downloadFile(*http, URL + requestName(file.path) + ".zip", file.path);
            if (!unpackFile(file.path, file.digest)) {
                ++filesNotReplaced_;
            }
            synchronize([this] { stepTotalProgress(); });
        }
    }
    showFinalStatus(queued);
}

void ThreadForDownLoad::downloadFile(Http& client, const std::string& address,
                                     const std::string& path) {
    try {
        const std::filesystem::path target = clientFilePath(clientDir_, path).value();
        std::filesystem::create_directories(target.parent_path());
        setStatusText(downloadText(window_.getLanguage(), entryFileName(path)));
        synchronize([this] { showStatus(); });
        std::filesystem::path archive = target;
        archive += ".zip";
        UniqueFd out = openFile(archive, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        try {
            client.get(address, [&](const char* data, std::size_t size) {
                diskFloor_.reserve(size);
                writeAll(out.get(), std::string_view(data, size), archive);
            });
        } catch (const DiskFloorError&) {
            // A host that sends without end fills no disk: the run ends, and nothing of the
            // download stays.
            std::error_code ignored;
            std::filesystem::remove(archive, ignored);
            throw;
        }
    } catch (const DiskFloorError&) {
        throw;
    } catch (const std::exception&) {
        // A failed download leaves an empty or cut archive; the unpack step tells that apart
        // from a complete one and keeps the target.
        logCaughtError("download of " + address + " failed");
    }
}

bool ThreadForDownLoad::unpackFile(const std::string& path, const std::string& digest) {
    setStatusText(updatingText(window_.getLanguage(), entryFileName(path)));
    synchronize([this] { showStatus(); });
    const std::filesystem::path target = clientFilePath(clientDir_, path).value();
    std::filesystem::path archive = target;
    archive += ".zip";
    const UnpackChecks checks{.diskFloor = &diskFloor_,
                              .cancelled = [this] { return terminated(); }};
    const UnpackResult result = unpackArchive(archive, target, digest, checks);
    if (result == UnpackResult::Incomplete) {
        logError("not replaced: " + target.string() +
                 ": the download ended before the end of its stream");
    } else if (result == UnpackResult::Mismatch) {
        logError("not replaced: " + target.string() + ": the decoded content's MD5 is not " +
                 digest);
    }
    // A cancelled decode keeps the target as it was; the loop then ends on the cancel text.
    return result == UnpackResult::Replaced || result == UnpackResult::Cancelled;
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
    synchronize([this] { resetFileProgress(); });
    fileBarPacer_.shown();
}

void ThreadForDownLoad::httpWork(std::int64_t countSoFar) {
    fileprogressV = static_cast<double>(countSoFar);
    fileBarPacer_.markChanged();
    if (fileBarPacer_.due()) {
        synchronize([this] { setFileProgress(); });
        fileBarPacer_.shown();
    }
}

void ThreadForDownLoad::httpWorkEnd() {
    if (fileBarPacer_.owed()) {
        synchronize([this] { setFileProgress(); });
        fileBarPacer_.shown();
    }
    today = std::chrono::system_clock::now();
    window_.stampLastUpdate(serverNum, lastUpdateStamp(today));
    synchronize([this] { resetFileProgress(); });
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
