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

#include "platform/FileKit.h"
#include "platform/Registry.h"
#include "platform/RegistryText.h"

namespace corvane {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path,
                       int error = errno) {
    throw RegistryError(what + " " + path.string() + ": " + std::strerror(error));
}

bool lockDescriptor(const UniqueFd& file, int operation) {
    while (::flock(file.get(), operation) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

UniqueFd lockExclusive(const std::filesystem::path& lockPath) {
    UniqueFd file(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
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
UniqueFd lockShared(const std::filesystem::path& lockPath) {
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    }
    UniqueFd file(fd);
    if (file.valid() && !lockDescriptor(file, LOCK_SH)) {
        return UniqueFd();
    }
    return file;
}

// The file's bytes, or nothing when it does not exist.
std::optional<std::string> readBytes(const std::filesystem::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail("cannot open", path);
    }
    try {
        return readAll(file.get(), path);
    } catch (const FileError& error) {
        fail("cannot read", path, error.error());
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
        const UniqueFd lock = lockShared(lockPath());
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
        const UniqueFd lock = lockExclusive(lockPath());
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
    const UniqueFd lock = lockExclusive(lockPath());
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
    try {
        AtomicFile file(hive_, AtomicFileOptions{.createMode = 0600});
        file.write(text);
        file.commit();
    } catch (const FileError& error) {
        throw RegistryError("cannot write " + hive_.string() + ": " + error.what());
    }
}

}  // namespace corvane
