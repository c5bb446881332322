#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "patch/ArchiveFeed.h"
#include "patch/ArchiveNames.h"
#include "patch/BodyFeed.h"
#include "patch/ClientPathMap.h"
#include "patch/QueuedFile.h"
#include "platform/FileKit.h"

namespace corvane {

// One queued file on its way from the host into its temporary archive beside the target: where
// it lands, what was made for it, and its body. The route says how its content gets decoded;
// new ways to get a file (a resumed body, chunks, a copy of a local file) are new routes.
// Worker thread.
class FileTransfer {
  public:
    enum class Stage {
        Placed,     // the target's folders exist
        Receiving,  // the archive is open and the body arrives
        Received,   // the body is over, whole or cut
        Dropped,    // the run will not keep it: nothing of it stays
    };
    enum class Route {
        Undecided,
        // The `.zip` body decoded from its first byte on, beside its own download.
        BodyDecodedBeside,
        // The `.zip` body decoded once it arrived; a small one is held in memory meanwhile.
        BodyDecodedAfter,
        // The bytes an earlier attempt kept, then the rest of the `.zip` body, which the host
        // sent from where they end: one archive, decoded from its first byte beside the
        // download.
        BodyResumed,
    };

    // Maps the entry to its target and its archive and makes the target's missing folders.
    // Throws TargetPlacementError when the target cannot stand where the entry puts it.
    FileTransfer(const QueuedFile& file, ClientPathMap& paths, const ArchiveNames& archives);

    const QueuedFile& file() const { return file_; }
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& archive() const { return archive_; }
    Stage stage() const { return stage_; }
    Route route() const { return route_; }

    // Makes the file that receives the decoded content and the empty archive. Throws
    // TargetPlacementError for a name the file system cannot hold, FileError otherwise.
    void open();
    // As open(), the archive holding the `keptBytes` of an earlier attempt (it becomes a link of
    // them), which the body is to continue. False, with an empty archive, when the archive
    // cannot be that link.
    bool openContinuing(const std::filesystem::path& keptBytes);
    // The bytes the archive was opened with, while its body has not begun (0: none).
    std::uint64_t continuedFrom() const { return continuedFrom_; }
    // The body begins with its head. The rest of the kept bytes takes the resumed route; a
    // body sent whole in its place empties the archive first. Otherwise a large or unsized
    // body is decoded beside its download. True when the body is decoded beside its download.
    // Throws ResumeRefusedError for a part that does not begin where the kept bytes end.
    bool beginBody(const BodyHead& head);
    bool decodedBeside() const {
        return route_ == Route::BodyDecodedBeside || route_ == Route::BodyResumed;
    }
    // Bytes of the body: held while the body is small, written to the archive otherwise.
    void receive(const char* data, std::size_t size);
    // The body is over, whole or cut; a body decoded beside stops growing.
    void endBody();
    // Nothing of the file stays: the archive, the receiving file, the folders made for it.
    void drop();
    // The outermost folder made for the target; empty when none was.
    const std::filesystem::path& foldersMade() const { return foldersMade_; }

    // For the decode beside the download: a reader that follows the archive, and how far it
    // got.
    StdioFile openFollowingReader() const;
    std::function<ArchiveFeed::Progress()> archiveProgress() const;
    std::uint64_t archiveBytes() const;
    // The body's bytes received so far.
    std::uint64_t bodyBytes() const { return received_; }
    // Whether the body's first bytes can begin a bzip2 stream.
    bool beginsAsBzip2() const;
    // For the decode after the download: the receiving file, the archive writer, and the body
    // held in memory (while bodyHeld()).
    std::optional<AtomicFile> takeReceiving();
    std::unique_ptr<ArchiveFeed> takeFeed();
    std::string takeHeldBody();
    bool bodyHeld() const;

  private:
    const QueuedFile& file_;
    Stage stage_ = Stage::Placed;
    Route route_ = Route::Undecided;
    std::filesystem::path target_;
    std::filesystem::path archive_;
    std::filesystem::path foldersMade_;  // the outermost folder made for the target
    bool targetAbsent_ = false;
    std::optional<AtomicFile> receiving_;
    std::unique_ptr<ArchiveFeed> feed_;
    std::string kept_;      // a small body's first bytes; all of it while it is held
    bool spilled_ = false;  // the body outgrew what is held
    std::uint64_t received_ = 0;
    std::uint64_t continuedFrom_ = 0;
};

// The host sent a part of the file that does not follow the kept bytes it was asked to
// continue.
class ResumeRefusedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The folders made for a target that was not replaced go again, as far as they stayed empty.
void removeFoldersMade(const std::filesystem::path& target, const std::filesystem::path& outermost);

// An archive this small decodes in about the time of a request: it is decoded once it arrived;
// only a larger one is decoded beside its own download.
inline constexpr std::uint64_t kDecodeBesideMinBytes = 16 * 1024;

}  // namespace corvane
