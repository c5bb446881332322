#include "platform/RegistryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "platform/Registry.h"
#include "platform/RegistryText.h"

namespace corvane {
namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; false when the close reports an error (a write that did not reach the disk).
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

  private:
    int fd_;
};

// Removes the file when it goes away unless kept.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!kept_) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }
    void keep() { kept_ = true; }

  private:
    std::string path_;
    bool kept_ = false;
};

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path,
                       int error = errno) {
    throw RegistryError(what + " " + path.string() + ": " + std::strerror(error));
}

bool lockDescriptor(const FileDescriptor& file, int operation) {
    while (::flock(file.get(), operation) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

FileDescriptor lockExclusive(const std::filesystem::path& lockPath) {
    FileDescriptor file(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!file.valid()) {
        fail("cannot open the lock file", lockPath);
    }
    if (!lockDescriptor(file, LOCK_EX)) {
        fail("cannot lock", lockPath);
    }
    return file;
}

// Readers may go without the lock when it cannot be had (a folder they cannot write to):
// writers replace the hive by rename, so a reader sees either the old or the new file whole.
FileDescriptor lockShared(const std::filesystem::path& lockPath) {
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    }
    FileDescriptor file(fd);
    if (file.valid() && !lockDescriptor(file, LOCK_SH)) {
        return FileDescriptor();
    }
    return file;
}

// The file's bytes, or nothing when it does not exist.
std::optional<std::string> readBytes(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail("cannot open", path);
    }
    std::string bytes;
    char buffer[16384];
    while (true) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) {
            return bytes;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot read", path);
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

void writeAll(const FileDescriptor& file, std::string_view text, const std::string& path) {
    while (!text.empty()) {
        const ssize_t count = ::write(file.get(), text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write", path);
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

HiveKey emptyHive() {
    return HiveKey(std::string(kHiveRoot));
}

std::string utcStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

}  // namespace

RegistryFile::RegistryFile(std::filesystem::path hive) : hive_(std::move(hive)) {}

std::filesystem::path RegistryFile::folder() const {
    return hive_.has_parent_path() ? hive_.parent_path() : std::filesystem::path(".");
}

std::filesystem::path RegistryFile::lockPath() const {
    std::filesystem::path path = hive_;
    path += ".lock";
    return path;
}

HiveKey RegistryFile::load() const {
    {
        const FileDescriptor lock = lockShared(lockPath());
        const auto bytes = readBytes(hive_);
        if (!bytes) {
            return emptyHive();
        }
        try {
            return parseHive(decodeHiveBytes(*bytes));
        } catch (const HiveFormatError&) {
            // Set aside below, under the exclusive lock.
        }
    }
    try {
        const FileDescriptor lock = lockExclusive(lockPath());
        return loadOrSetAside();
    } catch (const RegistryError& error) {
        std::cerr << "corvane: the settings file " << hive_.string()
                  << " cannot be read and cannot be moved aside (" << error.what()
                  << "); the settings start empty\n";
        return emptyHive();
    }
}

void RegistryFile::update(const std::function<bool(HiveKey&)>& change) const {
    std::error_code error;
    std::filesystem::create_directories(folder(), error);
    if (error) {
        fail("cannot create the folder", folder(), error.value());
    }
    const FileDescriptor lock = lockExclusive(lockPath());
    HiveKey root = loadOrSetAside();
    if (!change(root)) {
        return;
    }
    std::string text;
    try {
        text = formatHive(root);
    } catch (const HiveFormatError& formatError) {
        throw RegistryError("cannot write " + hive_.string() + ": " + formatError.what());
    }
    replaceWith(text);
}

HiveKey RegistryFile::loadOrSetAside() const {
    const auto bytes = readBytes(hive_);
    if (!bytes) {
        return emptyHive();
    }
    try {
        return parseHive(decodeHiveBytes(*bytes));
    } catch (const HiveFormatError& error) {
        moveAside(error.what());
        return emptyHive();
    }
}

void RegistryFile::moveAside(const std::string& reason) const {
    std::filesystem::path target = hive_;
    target += ".corrupt-" + utcStamp();
    const std::filesystem::path first = target;
    std::error_code unknown;  // a name that cannot be checked is tried; rename then reports
    for (int n = 2; std::filesystem::exists(target, unknown); ++n) {
        target = first;
        target += "-" + std::to_string(n);
    }
    if (::rename(hive_.c_str(), target.c_str()) != 0) {
        fail("cannot move aside the unreadable settings file", hive_);
    }
    std::cerr << "corvane: the settings file " << hive_.string() << " cannot be read (" << reason
              << "); it was moved to " << target.string() << " and the settings start empty\n";
}

void RegistryFile::replaceWith(const std::string& text) const {
    // The new hive is complete in its own file before the rename makes it the hive, so a crash
    // of the launcher or a second launcher never sees half a file. No fsync: the patch worker
    // stamps the store after every transfer, and a flush to the disk each time (10 to 25 ms
    // here) would slow a run of many small files several times over.
    std::string pattern = (folder() / hive_.filename()).string() + ".tmp-XXXXXX";
    FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!file.valid()) {
        fail("cannot create a temporary file in", folder());
    }
    TemporaryFile temporary(pattern);
    writeAll(file, text, temporary.path());
    if (!file.close()) {
        fail("cannot write", temporary.path());
    }
    if (::rename(temporary.path().c_str(), hive_.c_str()) != 0) {
        fail("cannot replace", hive_);
    }
    temporary.keep();
}

}  // namespace corvane
