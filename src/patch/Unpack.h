#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/FileKit.h"

namespace corvane {

class DiskFloor;

// A failure of the unpack step that ends the patch run; carries the file involved.
class UnpackError : public std::runtime_error {
  public:
    UnpackError(const std::filesystem::path& file, const std::string& what)
        : std::runtime_error(what + ": " + file.string()), file_(file) {}
    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
};

// The archive could not be opened for reading. Nothing was deleted.
class ArchiveOpenError : public UnpackError {
  public:
    using UnpackError::UnpackError;
};

// The target cannot be written: its folder or the target is read-only, it is a folder, or
// another holder (the running game client) has it locked. The archive stays on disk.
class TargetCreateError : public UnpackError {
  public:
    using UnpackError::UnpackError;
};

// The target cannot stand where its entry puts it: a folder holds its name, a component of
// its path is a file, or a name or the whole path is too long for the file system. Such an
// entry fails alone; the archive stays, as for any target that cannot be created.
class TargetPlacementError : public TargetCreateError {
  public:
    using TargetCreateError::TargetCreateError;
};

// A bzip2 stream begins with "BZh" and its block size, a digit from 1 to 9.
inline constexpr std::size_t kBzip2HeadBytes = 4;
// Whether the first bytes of an archive can begin a bzip2 stream; fewer than kBzip2HeadBytes
// cannot.
bool beginsAsBzip2(std::string_view head);

// Whether a system error number says that a path cannot stand as it is named (a name or path
// too long, a file where a folder should be, a folder where a file should be).
bool isPlacementError(int error);

// The archive is not bzip2 data, or is damaged inside. The archive was deleted.
class DecodeError : public UnpackError {
  public:
    using UnpackError::UnpackError;
};

// Writing the decoded content failed (a full disk, or the disk floor reached). The archive
// was deleted.
class DecodedWriteError : public UnpackError {
  public:
    using UnpackError::UnpackError;
};

enum class UnpackResult {
    Replaced,    // the target now holds the decoded content
    Incomplete,  // the stream ended before its end marker (an empty or cut download)
    Mismatch,    // the decoded content's MD5 text differs from the digest
    Cancelled,   // the run was asked to end during the decode
};

// What the decode looks at between blocks.
struct UnpackChecks {
    // The free space the decoded content must leave; none when null.
    const DiskFloor* diskFloor = nullptr;
    // True once the run is asked to end.
    std::function<bool()> cancelled{};
    // Asked once the decoded content proved right, just before it replaces the target; may
    // block. False keeps the target as it was, and the result is Cancelled. None: always.
    std::function<bool()> mayReplace{};
};

// Decodes the bzip2 streams of `archive` (one after another while input remains, as parallel
// compressors write them) into a file of its own beside the target (an
// AtomicFile), feeding the MD5 as the bytes pass, and renames (or links) that file over the
// target only when the stream reached its end marker, the MD5 text equals `digest` exactly
// and `checks.mayReplace` allows it. The target is never touched otherwise. Once decoding has
// started the archive is deleted, whatever the result, unless the target then cannot be replaced;
// the file of its own never outlives the call. A cancel or the disk floor stops the decode between
// two blocks.
// `receiving`, when given, is that file of its own made beforehand (see receivingFileFor).
UnpackResult unpackArchive(const std::filesystem::path& archive,
                           const std::filesystem::path& target, const std::string& digest,
                           const UnpackChecks& checks = {},
                           std::optional<AtomicFile> receiving = std::nullopt);

// As unpackArchive, reading the compressed bytes from `source` (the archive as a download
// still fills it, say) in place of opening `archive`; `archive` is the file deleted afterwards.
UnpackResult unpackStream(StdioFile source, const std::filesystem::path& archive,
                          const std::filesystem::path& target, const std::string& digest,
                          const UnpackChecks& checks = {},
                          std::optional<AtomicFile> receiving = std::nullopt);

// The file of its own that will receive the target's decoded content, made before the archive
// is: a file system that keeps the numbers of files just removed for a while (ext4) looks far
// longer for a free one when the short-lived archive was made first and the decode's file
// after it. Nothing when it cannot be made now; the unpack then makes it and reports why not.
// `targetAbsent`: the caller has seen no file at the target.
std::optional<AtomicFile> receivingFileFor(const std::filesystem::path& target, bool targetAbsent);

}  // namespace corvane
