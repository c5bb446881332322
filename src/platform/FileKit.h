#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The small file tools every layer above writes through: an owned descriptor, whole reads and
// writes, C stream and folder stream holders and a file that replaces its target only when
// complete.
namespace corvane {

// A file operation failed; carries the file involved and the system's error number.
class FileError : public std::runtime_error {
  public:
    FileError(const std::filesystem::path& file, const std::string& action, int error);
    const std::filesystem::path& file() const { return file_; }
    int error() const { return error_; }

  private:
    std::filesystem::path file_;
    int error_;
};

// A file descriptor that is closed when it goes away.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept;
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; false when the close reports an error (a deferred write that did not land).
    bool close();
    // Gives the descriptor up without closing it, to an owner such as fdopen(3).
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_ = -1;
};

// open(2) with O_CLOEXEC added; throws FileError.
UniqueFd openFile(const std::filesystem::path& file, int flags, mode_t mode = 0);

// Up to `size` bytes, read again after EINTR; 0 only at the end of the file. Throws FileError
// naming `file`.
std::size_t readSome(int fd, char* buffer, std::size_t size, const std::filesystem::path& file);
// Everything from the current position to the end of the file. Throws FileError.
std::string readAll(int fd, const std::filesystem::path& file);
// The whole file. Throws FileError.
std::string readWholeFile(const std::filesystem::path& file);
// The whole file, or nothing when it cannot be read (missing, a folder, unreadable).
std::optional<std::string> readFileIfAny(const std::filesystem::path& file);
// Starts putting the file's written pages on the disk and returns without waiting for them, so
// that a sync that must come later finds little left to write. A failure is the later sync's to
// report.
void startWriteback(int fd);
// Every byte, going on after short writes and EINTR. Throws FileError (a full disk among others).
void writeAll(int fd, std::string_view bytes, const std::filesystem::path& file);

struct StdioClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// A C stream that is closed when it goes away.
using StdioFile = std::unique_ptr<std::FILE, StdioClose>;

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
// A folder stream of opendir(3) that is closed when it goes away.
using UniqueDir = std::unique_ptr<DIR, DirClose>;

struct AtomicFileOptions {
    // Permission bits of a file that replaces nothing, before the umask.
    mode_t createMode = 0666;
    // A replaced target hands its permission bits to the new file.
    bool keepTargetMode = false;
    // The caller has seen no file at the target: where the system allows it, the new file has
    // no name until commit() links it in as the target, which spares a directory entry that is
    // made only to be renamed. Such a file has no path to be read by before commit().
    bool targetAbsent = false;
};

// A new file written beside its target and renamed over it by commit(), so the target is
// either the old file or the complete new one. The file is created exclusively under a name
// that no client file can have (it holds ";", which ends an entry path), or with no name at all
// (see targetAbsent), and is removed by the destructor unless committed.
class AtomicFile {
  public:
    explicit AtomicFile(std::filesystem::path target, AtomicFileOptions options = {});
    ~AtomicFile();
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(std::string_view bytes);
    void write(const char* data, std::size_t size) { write(std::string_view(data, size)); }
    // For writers that need the descriptor itself; it stays owned by this object.
    int descriptor() const { return fd_.get(); }
    const std::filesystem::path& target() const { return target_; }
    // The new file's name; the target's for a file that has none.
    const std::filesystem::path& temporaryPath() const { return temporary_; }

    // Closes the file now, reporting deferred write errors; commit() does it when not done.
    // A file without a name stays open until commit(), which would otherwise find it gone.
    // Throws FileError naming the new file.
    void close();
    // Closes the file and renames it over the target (links it in, for a file without a name).
    // Throws FileError; the target is then untouched and the new file goes with this object.
    void commit();

  private:
    void linkAsTarget();
    void linkUnderTemporaryName(const std::string& descriptorName);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    AtomicFileOptions options_;
    UniqueFd fd_;
    bool owned_ = true;  // the new file is ours to remove
    bool named_ = true;  // false: made without a name, `temporary_` is then the target's
};

// Replaces `file` with one that holds `bytes` whole, through an AtomicFile. Throws FileError;
// the file is then as it was.
// Gives the open file `fd` (one made without a name too) the further name `name`; false, with
// errno set, when it cannot.
bool linkOpenFile(int fd, const std::filesystem::path& name);

void replaceWholeFile(const std::filesystem::path& file, std::string_view bytes);

// Removes the new files that AtomicFile objects of an ended process left in `folder` and below
// it (only names of their own pattern), following no symbolic link; returns the files removed.
// Call it only while no AtomicFile below the folder is in use: the caller holds a lock on it.
std::vector<std::filesystem::path> removeAtomicFileLeftovers(const std::filesystem::path& folder);

}  // namespace corvane
