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

#include "patch/OutputFile.h"
#include "support/md5.h"

namespace corvane {

namespace {

constexpr std::size_t kBlockBytes = 65536;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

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

DecodeOutcome decode(std::FILE* archiveFile, const std::filesystem::path& archive, OutputFile& out,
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
            try {
                out.write(block.data(), static_cast<std::size_t>(count));
            } catch (const OutputFileError& failure) {
                throw DecodedWriteError(failure.file(), failure.what());
            }
        }
        if (error == BZ_STREAM_END) {
            return DecodeOutcome::Complete;
        }
    }
}

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace

UnpackResult unpackArchive(const std::filesystem::path& archive,
                           const std::filesystem::path& target, const std::string& digest) {
    InputFile archiveFile(std::fopen(archive.c_str(), "rb"));
    if (!archiveFile) {
        throw ArchiveOpenError(archive, "the archive cannot be opened");
    }
    TargetLock targetLock(target);
    std::filesystem::path part = target;
    part += ".part";
    removeQuietly(part);
    std::unique_ptr<OutputFile> out;
    try {
        out = std::make_unique<OutputFile>(part);
    } catch (const OutputFileError& failure) {
        throw TargetCreateError(target, failure.what());
    }

    Md5State md5;
    md5Reset(md5);
    DecodeOutcome outcome;
    try {
        outcome = decode(archiveFile.get(), archive, *out, md5);
        archiveFile.reset();
        try {
            out->close();
        } catch (const OutputFileError& failure) {
            throw DecodedWriteError(failure.file(), failure.what());
        }
    } catch (const UnpackError&) {
        out.reset();
        archiveFile.reset();
        removeQuietly(part);
        removeQuietly(archive);
        throw;
    }

    const std::string decodedDigest = md5Text(md5Finish(md5));
    if (outcome == DecodeOutcome::Incomplete || decodedDigest != digest) {
        removeQuietly(part);
        removeQuietly(archive);
        return outcome == DecodeOutcome::Incomplete ? UnpackResult::Incomplete
                                                    : UnpackResult::Mismatch;
    }
    std::error_code renameError;
    std::filesystem::rename(part, target, renameError);
    if (renameError) {
        removeQuietly(part);
        throw TargetCreateError(target,
                                "the target cannot be replaced (" + renameError.message() + ")");
    }
    removeQuietly(archive);
    return UnpackResult::Replaced;
}

}  // namespace corvane
