#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/FileKit.h"

namespace corvane {

// Another holder has the folder's lock.
class FolderLockedError : public std::runtime_error {
  public:
    explicit FolderLockedError(const std::filesystem::path& lockFile)
        : std::runtime_error("held by another holder: " + lockFile.string()) {}
};

// An exclusive lock on a folder for the life of this object, through a lock file of the given
// name inside it. A second holder, in this process or another, is refused at once; a killed
// holder's lock ends with its process. The lock file is removed on release, so a folder that
// nobody holds keeps no trace of it.
class FolderLock {
  public:
    // Throws FolderLockedError when another holder has the lock, FileError when the lock file
    // cannot be made or is not a regular file.
    FolderLock(const std::filesystem::path& folder, const std::string& fileName);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    std::filesystem::path file_;
    UniqueFd fd_;
};

}  // namespace corvane
