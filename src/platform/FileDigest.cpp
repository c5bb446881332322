#include "platform/FileDigest.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>

#include "platform/FileKit.h"

namespace corvane {

namespace {

// The kernel is asked for large pieces: on a warm cache the cost of one system call per 4 KiB
// is close to the cost of digesting it.
constexpr std::size_t kReadBytes = 64 * 1024;

std::string errorText(const char* action, int error) {
    return std::string(action) + ": " + std::generic_category().message(error);
}

}  // namespace

Md5Digest md5OfFile(const std::filesystem::path& file) {
    return *md5OfFile(file, [] { return false; });
}

std::optional<Md5Digest> md5OfFile(const std::filesystem::path& file,
                                   const std::function<bool()>& stopRequested) {
    // A FIFO would block the open or the read, and a device would be read as the device:
    // only a regular file is opened, and non-blocking in case it was swapped meanwhile.
    struct stat status {};
    if (::stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        throw NotRegularFileError(file);
    }
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        throw Md5FileError(file, errorText("cannot open", errno));
    }
    if (::fstat(fd.get(), &status) != 0) {
        throw Md5FileError(file, errorText("cannot read", errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw NotRegularFileError(file);
    }
    // The lock stands in for opening without sharing: a holder of the lock keeps us out.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        throw Md5FileError(file, errorText("cannot lock", errno));
    }
    Md5State state;
    md5Reset(state);
    const auto buffer = std::make_unique<char[]>(kReadBytes);
    try {
        // A file that grows meanwhile is digested up to the size it had when opened.
        for (auto left = static_cast<std::uint64_t>(status.st_size); left > 0;) {
            if (stopRequested()) {
                return std::nullopt;
            }
            const std::size_t count =
                readSome(fd.get(), buffer.get(), std::min<std::uint64_t>(left, kReadBytes), file);
            if (count == 0) {
                break;
            }
            md5Feed(state, buffer.get(), count);
            left -= count;
        }
    } catch (const FileError& error) {
        throw Md5FileError(file, errorText("cannot read", error.error()));
    }
    return md5Finish(state);
}

}  // namespace corvane
