#include "patch/Unpack.h"

#include <bzlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "patch/DiskFloor.h"
#include "platform/FileKit.h"
#include "support/md5.h"

namespace corvane {

namespace {

constexpr std::size_t kBlockBytes = 65536;

// A descriptor that holds an exclusive lock on the existing target until the rename, so that
// a game client that locks its files cannot open the target half-way.
class TargetLock {
  public:
    explicit TargetLock(const std::filesystem::path& target) {
        std::error_code error;
        const auto status = std::filesystem::status(target, error);
        if (!std::filesystem::exists(status)) {
            return;
        }
        if (std::filesystem::is_directory(status)) {
            throw TargetPlacementError(target, "a folder holds the target's name");
        }
        // A FIFO, a socket or a device is replaced by the rename and never opened: a FIFO
        // would block the open.
        if (!std::filesystem::is_regular_file(status)) {
            return;
        }
        // A rename replaces even a read-only file, so honour the file's own protection.
        if (::access(target.c_str(), W_OK) != 0) {
            throw TargetCreateError(target, "the target is read-only");
        }
        fd_ = UniqueFd(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!fd_.valid()) {
            throw TargetCreateError(target, "the target cannot be opened");
        }
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            throw TargetCreateError(target, "the target is held open by another program");
        }
    }
    TargetLock(const TargetLock&) = delete;
    TargetLock& operator=(const TargetLock&) = delete;

  private:
    UniqueFd fd_;
};

// One bzip2 stream over the archive's current position; the bytes it read past its end
// marker are handed to the next stream.
class Bzip2Reader {
  public:
    Bzip2Reader(std::FILE* archive, const std::filesystem::path& archivePath,
                std::vector<char> unused)
        : unused_(std::move(unused)) {
        int error = BZ_OK;
        stream_ =
            BZ2_bzReadOpen(&error, archive, 0, 0, unused_.data(), static_cast<int>(unused_.size()));
        if (error != BZ_OK) {
            stream_ = nullptr;
            throw DecodeError(archivePath, "bzip2 stream cannot be set up");
        }
    }
    ~Bzip2Reader() {
        int ignored = BZ_OK;
        BZ2_bzReadClose(&ignored, stream_);
    }
    Bzip2Reader(const Bzip2Reader&) = delete;
    Bzip2Reader& operator=(const Bzip2Reader&) = delete;

    // Decoded bytes of the next block; `error` tells whether the stream went on (BZ_OK),
    // reached its end marker (BZ_STREAM_END) or failed.
    int read(char* buffer, std::size_t size, int& error) {
        return BZ2_bzRead(&error, stream_, buffer, static_cast<int>(size));
    }

    // After the end marker: the bytes read past it.
    std::vector<char> unusedInput() {
        int error = BZ_OK;
        void* bytes = nullptr;
        int count = 0;
        BZ2_bzReadGetUnused(&error, stream_, &bytes, &count);
        const char* start = static_cast<const char*>(bytes);
        return error == BZ_OK ? std::vector<char>(start, start + count) : std::vector<char>();
    }

  private:
    std::vector<char> unused_;  // must outlive the stream that reads it
    BZFILE* stream_ = nullptr;
};

enum class DecodeOutcome { Complete, Incomplete, Cancelled };
enum class StreamOutcome { Ended, Incomplete, NotBzip2, Cancelled };

void writeDecoded(AtomicFile& out, const char* data, std::size_t size, const UnpackChecks& checks) {
    if (checks.diskFloor != nullptr) {
        try {
            checks.diskFloor->reserve(size);
        } catch (const DiskFloorError& failure) {
            throw DecodedWriteError(out.temporaryPath(), failure.what());
        }
    }
    out.write(data, size);
}

StreamOutcome decodeStream(Bzip2Reader& reader, const std::filesystem::path& archive,
                           AtomicFile& out, Md5State& md5, std::vector<char>& block,
                           const UnpackChecks& checks) {
    // A cancel is looked at after each block, not before the first: an archive that arrived
    // whole and fits in one block is decoded as soon as its decode starts.
    for (bool first = true;; first = false) {
        if (!first && checks.cancelled && checks.cancelled()) {
            return StreamOutcome::Cancelled;
        }
        int error = BZ_OK;
        const int count = reader.read(block.data(), block.size(), error);
        if (error == BZ_UNEXPECTED_EOF) {
            return StreamOutcome::Incomplete;
        }
        if (error == BZ_DATA_ERROR_MAGIC) {
            return StreamOutcome::NotBzip2;
        }
        if (error != BZ_OK && error != BZ_STREAM_END) {
            throw DecodeError(archive, "damaged bzip2 data (error " + std::to_string(error) + ")");
        }
        if (count > 0) {
            md5Feed(md5, block.data(), static_cast<std::size_t>(count));
            writeDecoded(out, block.data(), static_cast<std::size_t>(count), checks);
        }
        if (error == BZ_STREAM_END) {
            return StreamOutcome::Ended;
        }
    }
}

bool inputRemains(std::FILE* archive, const std::vector<char>& unused) {
    if (!unused.empty()) {
        return true;
    }
    const int next = std::fgetc(archive);
    if (next == EOF) {
        return false;
    }
    std::ungetc(next, archive);
    return true;
}

// Streams one after another, as `bzip2 -d` reads them: bytes after a complete stream that do
// not start another one are ignored, the way it ignores trailing garbage.
DecodeOutcome decode(std::FILE* archiveFile, const std::filesystem::path& archive, AtomicFile& out,
                     Md5State& md5, const UnpackChecks& checks) {
    std::vector<char> block(kBlockBytes);
    std::vector<char> unused;
    for (bool first = true;; first = false) {
        Bzip2Reader reader(archiveFile, archive, std::move(unused));
        switch (decodeStream(reader, archive, out, md5, block, checks)) {
            case StreamOutcome::Cancelled:
                return DecodeOutcome::Cancelled;
            case StreamOutcome::Incomplete:
                return DecodeOutcome::Incomplete;
            case StreamOutcome::NotBzip2:
                if (first) {
                    throw DecodeError(archive, "not bzip2 data");
                }
                return DecodeOutcome::Complete;
            case StreamOutcome::Ended:
                break;
        }
        unused = reader.unusedInput();
        if (!inputRemains(archiveFile, unused)) {
            return DecodeOutcome::Complete;
        }
    }
}

// Decodes the whole archive into `out` and tells whether it may replace the target.
UnpackResult decodeChecked(StdioFile archiveFile, const std::filesystem::path& archive,
                           AtomicFile& out, const std::string& digest, const UnpackChecks& checks) {
    Md5State md5;
    md5Reset(md5);
    try {
        const DecodeOutcome outcome = decode(archiveFile.get(), archive, out, md5, checks);
        archiveFile.reset();
        out.close();
        if (outcome == DecodeOutcome::Incomplete) {
            return UnpackResult::Incomplete;
        }
        if (outcome == DecodeOutcome::Cancelled) {
            return UnpackResult::Cancelled;
        }
    } catch (const FileError& failure) {
        throw DecodedWriteError(failure.file(), failure.what());
    }
    return md5Text(md5Finish(md5)) == digest ? UnpackResult::Replaced : UnpackResult::Mismatch;
}

AtomicFile createBeside(const std::filesystem::path& target, bool targetAbsent) {
    try {
        return AtomicFile(target,
                          AtomicFileOptions{.keepTargetMode = true, .targetAbsent = targetAbsent});
    } catch (const FileError& failure) {
        if (isPlacementError(failure.error())) {
            throw TargetPlacementError(target, failure.what());
        }
        throw TargetCreateError(target, failure.what());
    }
}

void commitOver(AtomicFile& out, const std::filesystem::path& target) {
    try {
        out.commit();
    } catch (const FileError& failure) {
        throw TargetCreateError(
            target, "the target cannot be replaced (" + std::string(failure.what()) + ")");
    }
}

void removeArchive(const std::filesystem::path& archive) {
    std::error_code ignored;
    std::filesystem::remove(archive, ignored);
}

}  // namespace

std::optional<AtomicFile> receivingFileFor(const std::filesystem::path& target, bool targetAbsent) {
    try {
        return createBeside(target, targetAbsent);
    } catch (const TargetCreateError&) {
        return std::nullopt;
    }
}

bool beginsAsBzip2(std::string_view head) {
    return head.size() >= kBzip2HeadBytes && head.substr(0, 3) == "BZh" && head[3] >= '1' &&
           head[3] <= '9';
}

bool isPlacementError(int error) {
    return error == ENAMETOOLONG || error == ENOTDIR || error == EISDIR || error == ELOOP;
}

UnpackResult unpackArchive(const std::filesystem::path& archive,
                           const std::filesystem::path& target, const std::string& digest,
                           const UnpackChecks& checks, std::optional<AtomicFile> receiving) {
    StdioFile archiveFile(std::fopen(archive.c_str(), "rb"));
    if (!archiveFile) {
        throw ArchiveOpenError(archive, "the archive cannot be opened");
    }
    return unpackStream(std::move(archiveFile), archive, target, digest, checks,
                        std::move(receiving));
}

UnpackResult unpackStream(StdioFile archiveFile, const std::filesystem::path& archive,
                          const std::filesystem::path& target, const std::string& digest,
                          const UnpackChecks& checks, std::optional<AtomicFile> receiving) {
    TargetLock targetLock(target);
    AtomicFile out = receiving ? std::move(*receiving) : createBeside(target, false);
    UnpackResult result;
    try {
        result = decodeChecked(std::move(archiveFile), archive, out, digest, checks);
    } catch (const UnpackError&) {
        removeArchive(archive);
        throw;
    }
    if (result == UnpackResult::Replaced && checks.mayReplace && !checks.mayReplace()) {
        result = UnpackResult::Cancelled;
    }
    if (result == UnpackResult::Replaced) {
        // A target that cannot be replaced keeps its archive for the next run.
        commitOver(out, target);
    }
    removeArchive(archive);
    return result;
}

}  // namespace corvane
