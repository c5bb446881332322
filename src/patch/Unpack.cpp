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
            throw TargetCreateError(target, "the target is a folder");
        }
        // A rename replaces even a read-only file, so honour the file's own protection.
        if (::access(target.c_str(), W_OK) != 0) {
            throw TargetCreateError(target, "the target is read-only");
        }
        fd_ = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            throw TargetCreateError(target, "the target cannot be opened");
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
            throw TargetCreateError(target, "the target is held open by another program");
        }
    }
    ~TargetLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TargetLock(const TargetLock&) = delete;
    TargetLock& operator=(const TargetLock&) = delete;

  private:
    int fd_ = -1;
};

class Bzip2Reader {
  public:
    Bzip2Reader(std::FILE* archive, const std::filesystem::path& archivePath) {
        int error = BZ_OK;
        stream_ = BZ2_bzReadOpen(&error, archive, 0, 0, nullptr, 0);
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

  private:
    BZFILE* stream_ = nullptr;
};

enum class DecodeOutcome { Complete, Incomplete };

DecodeOutcome decode(std::FILE* archiveFile, const std::filesystem::path& archive, AtomicFile& out,
                     Md5State& md5) {
    Bzip2Reader reader(archiveFile, archive);
    std::vector<char> block(kBlockBytes);
    while (true) {
        int error = BZ_OK;
        const int count = reader.read(block.data(), block.size(), error);
        if (error != BZ_OK && error != BZ_STREAM_END) {
            if (error == BZ_UNEXPECTED_EOF) {
                return DecodeOutcome::Incomplete;
            }
            throw DecodeError(archive, "not bzip2 data (error " + std::to_string(error) + ")");
        }
        if (count > 0) {
            md5Feed(md5, block.data(), static_cast<std::size_t>(count));
            out.write(block.data(), static_cast<std::size_t>(count));
        }
        if (error == BZ_STREAM_END) {
            return DecodeOutcome::Complete;
        }
    }
}

// Decodes the whole archive into `out` and tells whether it may replace the target.
UnpackResult decodeChecked(StdioFile archiveFile, const std::filesystem::path& archive,
                           AtomicFile& out, const std::string& digest) {
    Md5State md5;
    md5Reset(md5);
    try {
        const DecodeOutcome outcome = decode(archiveFile.get(), archive, out, md5);
        archiveFile.reset();
        out.close();
        if (outcome == DecodeOutcome::Incomplete) {
            return UnpackResult::Incomplete;
        }
    } catch (const FileError& failure) {
        throw DecodedWriteError(failure.file(), failure.what());
    }
    return md5Text(md5Finish(md5)) == digest ? UnpackResult::Replaced : UnpackResult::Mismatch;
}

AtomicFile createBeside(const std::filesystem::path& target) {
    try {
        return AtomicFile(target, AtomicFileOptions{.keepTargetMode = true});
    } catch (const FileError& failure) {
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

UnpackResult unpackArchive(const std::filesystem::path& archive,
                           const std::filesystem::path& target, const std::string& digest) {
    StdioFile archiveFile(std::fopen(archive.c_str(), "rb"));
    if (!archiveFile) {
        throw ArchiveOpenError(archive, "the archive cannot be opened");
    }
    TargetLock targetLock(target);
    AtomicFile out = createBeside(target);
    UnpackResult result;
    try {
        result = decodeChecked(std::move(archiveFile), archive, out, digest);
    } catch (const UnpackError&) {
        removeArchive(archive);
        throw;
    }
    if (result == UnpackResult::Replaced) {
        // A target that cannot be replaced keeps its archive for the next run.
        commitOver(out, target);
    }
    removeArchive(archive);
    return result;
}

}  // namespace corvane
