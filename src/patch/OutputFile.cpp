/*
 * Writes a file through a descriptor that the object owns until close(); the destructor closes one
 * still held but drops any error.
 */
#include "patch/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

std::string systemReason(const char* action) {
    return std::string(action) + " failed (" + std::strerror(errno) + ")";
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& file) : file_(file) {
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        throw OutputFileError(file_, systemReason("create"));
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void OutputFile::write(const char* data, std::size_t size) {
    while (size > 0) {
        // A write may be short: if 60 of 100 bytes land, the loop goes on with the other 40.
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw OutputFileError(file_, systemReason("write"));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void OutputFile::close() {
    const int fd = fd_;
    // Given up before ::close(), so that after a failure the destructor does not close the same
    // number again.
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) {
        throw OutputFileError(file_, systemReason("close"));
    }
}

}  // namespace corvane
