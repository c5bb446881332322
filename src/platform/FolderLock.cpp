#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder, const std::string& fileName)
    : file_(folder / fileName) {
    // A holder removes the file while it still holds the lock, so a lock won on a file that
    // no longer stands under the name is worth nothing: take the one that does.
    while (true) {
        fd_ = openFile(file_, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
        struct stat opened {};
        if (::fstat(fd_.get(), &opened) != 0) {
            throw FileError(file_, "read", errno);
        }
        if (!S_ISREG(opened.st_mode)) {
            throw FileError(file_, "lock", EINVAL);
        }
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                throw FolderLockedError(file_);
            }
            throw FileError(file_, "lock", errno);
        }
        struct stat named {};
        if (::lstat(file_.c_str(), &named) == 0 && sameFile(opened, named)) {
            return;
        }
    }
}

FolderLock::~FolderLock() {
    ::unlink(file_.c_str());
    fd_.close();
}

}  // namespace corvane
