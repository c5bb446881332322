/*
 * Takes one file from placement to a body ready for decoding: the constructor fixes the paths,
 * open() or openContinuing() prepares the files, beginBody() picks the route, receive() stores
 * bytes and endBody() finishes them. The route, `spilled_` and the presence of `feed_` together
 * decide whether bytes stay in memory or go to the archive. The take methods then move the results
 * out, while drop() undoes what the transfer still owns.
 */
#include "patch/FileTransfer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "patch/Unpack.h"
#include "platform/Log.h"

namespace corvane {

namespace {

// The outermost of the missing folders of `folder`; empty when it exists.
std::filesystem::path outermostMissing(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::path missing;
    // Walks upwards until a folder exists or only the root is left. For /g/a/b with only /g
    // present it looks at /g/a/b, then /g/a, and returns /g/a.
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
    // Has to be found before the folders are created; afterwards none would be missing and there
    // would be no record of what to remove.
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

}  // namespace

void removeFoldersMade(const std::filesystem::path& target,
                       const std::filesystem::path& outermost) {
    if (outermost.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::path folder = target.parent_path();
    // remove() deletes a folder only when it is empty, so the climb stops at the first one holding
    // anything else. With the target /g/a/b/x and the outermost /g/a it removes /g/a/b and /g/a,
    // and never tries /g.
    while (std::filesystem::remove(folder, ignored) && folder != outermost) {
        folder = folder.parent_path();
    }
}

// Only a reference to `file` is kept, so the queued file must outlive the transfer.
FileTransfer::FileTransfer(const QueuedFile& file, ClientPathMap& paths,
                           const ArchiveNames& archives)
    : file_(file) {
    const ClientPathMap::Mapped mapped = paths.clientFilePath(file.path).value();
    target_ = mapped.local;
    archive_ = archives.archiveOf(target_, file.path);
    targetAbsent_ = mapped.newInReadFolder;
    // When no folders are made here, `foldersMade_` stays empty and drop() leaves the folders
    // alone.
    if (!targetAbsent_) {
        foldersMade_ = makeFoldersOf(target_);
    }
}

void FileTransfer::open() {
    if (std::optional<AtomicFile> receiving = receivingFileFor(target_, targetAbsent_)) {
        receiving_.emplace(std::move(*receiving));
    }
    try {
        feed_ = std::make_unique<ArchiveFeed>(archive());
    } catch (const FileError& failure) {
        // Reported as the same type the constructor throws for a bad place, so a caller handles
        // both alike.
        if (isPlacementError(failure.error())) {
            throw TargetPlacementError(target_, failure.what());
        }
        throw;
    }
    stage_ = Stage::Receiving;
}

bool FileTransfer::openContinuing(const std::filesystem::path& keptBytes) {
    if (std::optional<AtomicFile> receiving = receivingFileFor(target_, targetAbsent_)) {
        receiving_.emplace(std::move(*receiving));
    }
    const std::filesystem::path linked = archive();
    std::error_code ignored;
    // link() fails when the new name already exists, so a leftover archive has to go first.
    std::filesystem::remove(linked, ignored);
    if (::link(keptBytes.c_str(), linked.c_str()) != 0) {
        logError("cannot link the kept bytes " + keptBytes.string() + " as " + linked.string() +
                 ": " + std::strerror(errno));
        // `continuedFrom_` is still 0 here, so beginBody() will treat the body as a fresh one.
        open();
        return false;
    }
    try {
        feed_ = std::make_unique<ArchiveFeed>(linked, ArchiveFeed::Continue{});
    } catch (const FileError&) {
        // Removes only the archive's name; the hard link's other name, `keptBytes`, stays.
        std::filesystem::remove(linked, ignored);
        throw;
    }
    continuedFrom_ = feed_->size();
    stage_ = Stage::Receiving;
    return true;
}

bool FileTransfer::beginBody(const BodyHead& head) {
    // A second head, or one that comes before the archive is open, changes nothing.
    if (route_ != Route::Undecided || stage_ != Stage::Receiving) {
        return false;
    }
    if (continuedFrom_ > 0 && head.errorReply) {
        // The kept bytes stay as they are for the next try.
        return false;
    }
    if (continuedFrom_ > 0) {
        // The count is used up here, so continuedFrom() returns 0 from now on. With 5000 bytes
        // kept, a body from 5000 resumes, one from 0 restarts the archive, and one from 4000 is
        // refused.
        const std::uint64_t from = std::exchange(continuedFrom_, 0);
        if (head.from == from) {
            route_ = Route::BodyResumed;
            return true;
        }
        if (head.from != 0) {
            throw ResumeRefusedError(file_.path + ": the host sent from byte " +
                                     std::to_string(head.from) + ", not from byte " +
                                     std::to_string(from));
        }
        // The host's file changed since the bytes were kept: it came whole.
        feed_->restart();
    }
    const std::int64_t announced = head.announced;
    // The sign is tested before the cast, as a negative size would turn into a huge unsigned one.
    // 16383 bytes are decoded after the download; 16384, or no announced size, beside it.
    const bool small =
        announced > 0 && static_cast<std::uint64_t>(announced) < kDecodeBesideMinBytes;
    route_ = small ? Route::BodyDecodedAfter : Route::BodyDecodedBeside;
    return route_ == Route::BodyDecodedBeside;
}

// Also true while the route is undecided. It needs `feed_`, so ask before takeFeed(), after which
// it is false.
bool FileTransfer::bodyHeld() const {
    return feed_ && !decodedBeside() && !spilled_;
}

void FileTransfer::receive(const char* data, std::size_t size) {
    received_ += size;
    if (bodyHeld()) {
        // With 16000 bytes held, 1000 more exceed the limit of 16384: the 16000 are written first,
        // then the 1000 below, which keeps the archive in order. `kept_` is not cleared, so
        // beginsAsBzip2() can still look at the start.
        if (kept_.size() + size <= kDecodeBesideMinBytes) {
            kept_.append(data, size);
            return;
        }
        // Larger than announced: what was held goes to the archive, the rest as it comes.
        spilled_ = true;
        feed_->append(kept_.data(), kept_.size());
    } else if (kept_.size() < kBzip2HeadBytes) {
        kept_.append(data, std::min(size, kBzip2HeadBytes - kept_.size()));
    }
    feed_->append(data, size);
}

void FileTransfer::endBody() {
    if (route_ == Route::Undecided) {
        route_ = Route::BodyDecodedAfter;
    }
    // A held body has put nothing into the archive, so its feed stays open for whoever takes it.
    if (feed_ && !bodyHeld()) {
        feed_->close();
    }
    stage_ = Stage::Received;
}

void FileTransfer::drop() {
    // After takeFeed() the archive belongs to the taker and is not removed here. The files go
    // before the folders, because only empty folders can be removed.
    if (feed_) {
        feed_->close();
        std::error_code ignored;
        std::filesystem::remove(feed_->path(), ignored);
    }
    receiving_.reset();
    removeFoldersMade(target_, foldersMade_);
    stage_ = Stage::Dropped;
}

// Needs an open feed that has not been taken, as does archiveProgress(); archiveBytes() answers 0
// without one.
StdioFile FileTransfer::openFollowingReader() const {
    return feed_->openReader();
}

std::function<ArchiveFeed::Progress()> FileTransfer::archiveProgress() const {
    return feed_->progress();
}

std::uint64_t FileTransfer::archiveBytes() const {
    return feed_ ? feed_->size() : 0;
}

bool FileTransfer::beginsAsBzip2() const {
    return corvane::beginsAsBzip2(kept_);
}

std::optional<AtomicFile> FileTransfer::takeReceiving() {
    // A moved-from optional would still count as holding a file, so it is emptied explicitly.
    return std::exchange(receiving_, std::nullopt);
}

std::unique_ptr<ArchiveFeed> FileTransfer::takeFeed() {
    return std::move(feed_);
}

// Leaves `kept_` empty, so beginsAsBzip2() has to be asked before this.
std::string FileTransfer::takeHeldBody() {
    return std::exchange(kept_, {});
}

}  // namespace corvane
