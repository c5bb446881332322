// The update of a patch run: each queued file downloaded, and decoded beside its own download
// and the next one's decode, or (a small one) once it arrived, beside the next download.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "patch/ArchiveFeed.h"
#include "patch/ClientPath.h"
#include "patch/DiskFloor.h"
#include "patch/PatchTexts.h"
#include "patch/RequestName.h"
#include "patch/ThreadManager.h"
#include "patch/Unpack.h"
#include "platform/FileKit.h"
#include "platform/Log.h"
#include "platform/ProgressBar.h"
#include "support/ScopeExit.h"

namespace corvane {

namespace {

// An archive this small decodes in about the time of a request: it is decoded once it arrived,
// while the next file is asked for; only the decode of a larger file runs beside its own
// download.
constexpr std::uint64_t kOverlapMinArchiveBytes = 16 * 1024;

// A file decodes while the one before it still decodes; a third would only share the cores.
constexpr unsigned kMostDecodes = 2;

// An update text handed off for less than one screen refresh is never seen: the decode a
// deferred text tells of is waited for that long before the text is handed off on its own.
constexpr auto kUnseenWait = std::chrono::milliseconds(16);

// Ends the transfer of a file the run will not keep: the file before it ended the run, or the
// cancel came.
class TransferAbandoned : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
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

// The outermost of the missing folders of `folder`; empty when it exists.
std::filesystem::path outermostMissing(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::path missing;
    for (std::filesystem::path look = folder;
         look.has_relative_path() && !std::filesystem::exists(look, ignored);
         look = look.parent_path()) {
        missing = look;
    }
    return missing;
}

// Makes the missing folders of an entry's target and returns the outermost one it made (empty
// when none was missing). Throws TargetPlacementError when the target cannot stand there: a
// folder holds its name, a component of its path is a file, a name or the path is too long.
std::filesystem::path makeFoldersOf(const std::filesystem::path& target) {
    std::error_code error;
    if (std::filesystem::is_directory(target, error)) {
        throw TargetPlacementError(target, "a folder holds the target's name");
    }
    const std::filesystem::path folder = target.parent_path();
    if (std::filesystem::is_directory(folder, error)) {
        return {};
    }
    std::filesystem::path outermost = outermostMissing(folder);
    std::filesystem::create_directories(folder, error);
    if (!error) {
        return outermost;
    }
    // A file where a folder should be is reported as an existing name by some libraries.
    std::error_code ignored;
    if (isPlacementError(error.value()) ||
        (error == std::errc::file_exists && !std::filesystem::is_directory(folder, ignored))) {
        throw TargetPlacementError(target, "its folder cannot be made (" + error.message() + ")");
    }
    throw std::filesystem::filesystem_error("cannot make the folder", folder, error);
}

// After the file was dropped before its download was shown: the folders made for it go again,
// as far as they stayed empty.
void removeFoldersMade(const std::filesystem::path& target,
                       const std::filesystem::path& outermost) {
    if (outermost.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::path folder = target.parent_path();
    while (std::filesystem::remove(folder, ignored) && folder != outermost) {
        folder = folder.parent_path();
    }
}

bool isReady(const std::shared_future<UnpackResult>& result) {
    return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The download's temporary archive beside the target, emptied. Throws TargetPlacementError for
// a name the file system cannot hold, FileError otherwise.
std::unique_ptr<ArchiveFeed> openArchiveFeed(const std::filesystem::path& target) {
    try {
        return std::make_unique<ArchiveFeed>(archiveOf(target));
    } catch (const FileError& failure) {
        if (isPlacementError(failure.error())) {
            throw TargetPlacementError(target, failure.what());
        }
        throw;
    }
}

// Writes a body that was held in memory to its archive, then decodes it from memory: on the
// decode lane, so that the next download need not wait for the file system. A write that fails
// (a full disk) leaves the archive cut, as a cut download would, and that is what is decoded.
UnpackResult writeAndUnpack(std::unique_ptr<ArchiveFeed> feed, std::string body,
                            const std::filesystem::path& target, const std::string& digest,
                            const UnpackChecks& checks, std::optional<AtomicFile> receiving) {
    try {
        feed->append(body.data(), body.size());
    } catch (const FileError&) {
        logCaughtError("download into " + feed->path().string() + " failed");
        body.clear();
    }
    feed->close();
    if (!body.empty()) {
        if (StdioFile source{::fmemopen(body.data(), body.size(), "rb")}) {
            return unpackStream(std::move(source), feed->path(), target, digest, checks,
                                std::move(receiving));
        }
    }
    return unpackArchive(feed->path(), target, digest, checks, std::move(receiving));
}

}  // namespace

void ThreadForDownLoad::updateFiles() {
    const std::size_t queued = ListWithUpdate.size();
    if (queued > 0) {
        synchronize([this] { resetTotalProgress(); });
        totalprogressV = kFullBarWidth / static_cast<double>(queued);
        decodeLane_.emplace("patch decode", usableCores(kMostDecodes));
        arrivedLane_.emplace("patch decode", 1, LaneCores::AwayFromCreator);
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
        arrivedLane_.reset();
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
    std::exception_ptr diskFull;
    std::optional<TargetPlacementError> unplaced;
    try {
        const ClientPathMap::Mapped mapped = clientPaths_.clientFilePath(file.path).value();
        current.target = mapped.local;
        if (decoding_ && decoding_->target == current.target) {
            // The entry listed again: its archive is the one the decode before it reads.
            openDownloadStepsOrAbandon();
        }
        if (!mapped.newInReadFolder) {
            current.foldersMade = makeFoldersOf(current.target);
        }
        if (std::optional<AtomicFile> receiving =
                receivingFileFor(current.target, mapped.newInReadFolder)) {
            current.receiving.emplace(std::move(*receiving));
        }
        current.feed = openArchiveFeed(current.target);
        if (!decoding_ && !current.stepsOpen) {
            openDownloadSteps();
        }
        client.get(address, [&](const char* data, std::size_t size) {
            diskFloor_.reserve(size);
            holdOrWrite(data, size);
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
    if (current.feed && !current.held()) {
        current.feed->close();
    }
    if (!current.stepsOpen && !current.cancelled && !current.earlierFailure) {
        openDownloadSteps();
    }
    if (current.cancelled || current.earlierFailure || diskFull) {
        dropHeldDecode();
        if (current.feed) {
            removeQuietly(current.feed->path());
        }
        current.receiving.reset();
        removeFoldersMade(current.target, current.foldersMade);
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
    if (!current.decodedBeside) {
        decodeArrived();
        return true;
    }
    synchronize([this] { showStatus(); });
    if (current.feed->size() < kOverlapMinArchiveBytes) {
        finishDecode();
    }
    return true;
}

void ThreadForDownLoad::holdOrWrite(const char* data, std::size_t size) {
    Download& current = *download_;
    if (current.held()) {
        if (current.kept.size() + size <= kOverlapMinArchiveBytes) {
            current.kept.append(data, size);
            return;
        }
        // Larger than announced: what was held goes to the archive, the rest as it comes.
        current.spilled = true;
        current.feed->append(current.kept.data(), current.kept.size());
    }
    current.feed->append(data, size);
}

void ThreadForDownLoad::openDownloadStepsOrAbandon() {
    openDownloadSteps();
    const Download& current = *download_;
    if (current.cancelled || current.earlierFailure) {
        throw TransferAbandoned("the transfer of " + current.file->path + " is not needed");
    }
}

// The download's steps come after those of the file before it: once that decode has ended
// (its step of the total bar shown) and no cancel came meanwhile, the download's own steps
// are shown as far as the transfer got, and its decode starts.
void ThreadForDownLoad::openDownloadSteps() {
    Download& current = *download_;
    // A later transfer event after the file before it failed or the cancel came: this file
    // stays never begun.
    if (current.earlierFailure || current.cancelled) {
        return;
    }
    bool totalStepOwed = false;
    try {
        totalStepOwed = settleDecode();
    } catch (...) {
        current.earlierFailure = std::current_exception();
        return;
    }
    // The step of the file before and this download's text in one hand-off; a cancel that
    // came by then keeps the download unshown, as it keeps the file never begun.
    setStatusText(downloadText(window_.getLanguage(), entryFileName(current.file->path)));
    bool cancelled = false;
    synchronize([this, totalStepOwed, &cancelled] {
        if (totalStepOwed) {
            stepTotalProgress();
        }
        cancelled = terminated();
        if (!cancelled) {
            showStatus();
        }
    });
    if (cancelled) {
        current.cancelled = true;
        return;
    }
    current.stepsOpen = true;
    if (current.heldDecode) {
        current.heldDecode->turn.grant();
        decoding_.emplace(std::move(*current.heldDecode));
        current.heldDecode.reset();
    }
    if (current.begun) {
        fileBar_.reset();
        if (current.workSeen) {
            fileBar_.progress(fileprogressV, fileprogressM);
        }
    }
    if (current.ended) {
        fileBar_.reset();
    }
    showFileBarIfDue();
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
    if (event == TransferEvent::Begin) {
        decodeBesideIfLarge();
    }
    if (decoding_ && !isReady(decoding_->result)) {
        // A small download is over before its steps could be seen: the decode before it is
        // waited for at its end.
        if (current.decodedBeside) {
            showDeferredStatus();
        }
        return true;
    }
    openDownloadStepsOrAbandon();
    return true;
}

void ThreadForDownLoad::decodeBesideIfLarge() {
    Download& current = *download_;
    if (current.feed == nullptr || current.decodedBeside || current.cancelled ||
        current.earlierFailure ||
        (current.announced > 0 &&
         static_cast<std::uint64_t>(current.announced) < kOverlapMinArchiveBytes)) {
        return;
    }
    current.decodedBeside = true;
    ReplaceTurn turn;
    const UnpackChecks checks{
        .diskFloor = &diskFloor_,
        .cancelled = [this, refused = turn.refusedCheck()] { return terminated() || refused(); },
        .mayReplace = turn.waiter()};
    const std::filesystem::path archive = current.feed->path();
    std::future<UnpackResult> result;
    try {
        result = decodeLane_->submit([reader = current.feed->openReader(), archive,
                                      target = current.target, digest = current.file->digest,
                                      checks, receiving = std::move(current.receiving)]() mutable {
            return unpackStream(std::move(reader), archive, target, digest, checks,
                                std::move(receiving));
        });
    } catch (const FileError& failure) {
        result =
            decodeLane_->submit([archive, what = std::string(failure.what())]() -> UnpackResult {
                throw ArchiveOpenError(archive, what);
            });
    }
    Decoding decoding{.file = current.file,
                      .target = current.target,
                      .result = result.share(),
                      .turn = std::move(turn)};
    if (current.stepsOpen) {
        // The file before it has been handed off already.
        decoding.turn.grant();
        decoding_.emplace(std::move(decoding));
    } else {
        current.heldDecode.emplace(std::move(decoding));
    }
}

void ThreadForDownLoad::decodeArrived() {
    Download& current = *download_;
    const UnpackChecks checks{.diskFloor = &diskFloor_,
                              .cancelled = [this] { return terminated(); }};
    const bool bzip2 = beginsAsBzip2(current.kept);
    std::future<UnpackResult> result;
    if (current.held()) {
        result =
            arrivedLane_->submit([feed = std::move(current.feed), body = std::move(current.kept),
                                  target = current.target, digest = current.file->digest, checks,
                                  receiving = std::move(current.receiving)]() mutable {
                return writeAndUnpack(std::move(feed), std::move(body), target, digest, checks,
                                      std::move(receiving));
            });
    } else {
        // The archive could not be made, or the body outgrew what is held: read it back.
        result = arrivedLane_->submit([archive = archiveOf(current.target), target = current.target,
                                       digest = current.file->digest, checks,
                                       receiving = std::move(current.receiving)]() mutable {
            return unpackArchive(archive, target, digest, checks, std::move(receiving));
        });
    }
    Decoding decoding{.file = current.file,
                      .target = current.target,
                      .result = result.share(),
                      .turn = ReplaceTurn()};
    decoding.turn.grant();
    decoding_.emplace(std::move(decoding));
    // A body that is no bzip2 data ends the run: that is known before the next request.
    if (!bzip2) {
        synchronize([this] { showStatus(); });
        finishDecode();
        return;
    }
    // Such a decode is mostly over before anything else is shown: its update text goes along
    // with that, unless the decode is seen still running first.
    deferStatus();
}

void ThreadForDownLoad::finishDecode() {
    if (settleDecode()) {
        synchronize([this] { stepTotalProgress(); });
    }
}

bool ThreadForDownLoad::settleDecode() {
    if (!decoding_) {
        return false;
    }
    // Held until the outcome is read: a placement failure is the exception object that the
    // decode's result holds, and the lane may let go of that result at any time.
    Decoding finished = std::move(*decoding_);
    decoding_.reset();
    if (finished.result.wait_for(kUnseenWait) != std::future_status::ready) {
        showDeferredStatus();
    }
    try {
        countUnpackResult(finished.result.get(), *finished.file, finished.target);
    } catch (const TargetPlacementError& failure) {
        countFailedAlone(*finished.file, failure);
    }
    return true;
}

void ThreadForDownLoad::failAlone(const QueuedFile& file, const TargetPlacementError& failure) {
    countFailedAlone(file, failure);
    synchronize([this] { stepTotalProgress(); });
}

// A name this file system cannot hold is the entry's fault, not the run's: the later entries
// are still updated, and nothing of this one stays.
void ThreadForDownLoad::countFailedAlone(const QueuedFile& file,
                                         const TargetPlacementError& failure) {
    logError("not replaced: " + file.path + ": " + failure.what());
    removeQuietly(archiveOf(failure.file()));
    ++filesNotReplaced_;
}

void ThreadForDownLoad::dropHeldDecode() {
    std::optional<Decoding>& held = download_->heldDecode;
    if (!held) {
        return;
    }
    held->turn.refuse();
    try {
        held->result.get();
    } catch (...) {
        logCaughtError("decode of " + held->file->path + " before its turn");
    }
    held.reset();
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
    arrivedLane_.reset();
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

}  // namespace corvane
