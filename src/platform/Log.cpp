/*
 * Formats an event as one stamped, escaped line and appends it to a file that several processes
 * may share. The free functions build a Log on the default path for each call; Log::write hands
 * the finished line to appendLine, which creates the folder, takes the file's lock, moves a full
 * file aside and writes. The lock lasts as long as the open descriptor, so the size that was
 * checked still holds for other writers using the lock when the line goes in. If a step reports
 * failure, the line goes to standard error.
 */
#include "platform/Log.h"

#include "platform/UserFolders.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <typeinfo>

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::string utcStamp(std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    // gmtime_r fills this local struct; plain gmtime would share one static buffer between threads
    // that log at once.
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Texts carry names from downloaded lists: a control character must not start a forged line.
void appendEscaped(std::string& line, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        // Without the cast, bytes from 0x80 up could be negative and count as control characters,
        // which would break UTF-8 names. A newline, 0x0A, is split into its two halves and comes
        // out as \x0A.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            line += "\\x";
            line += kHex[byte >> 4];
            line += kHex[byte & 0xF];
        } else {
            line += c;
        }
    }
}

// Owns one open descriptor. Closing it also releases the flock taken on it, so its lifetime is the
// lock's; a copy would close the same number twice.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the log for appending and holds its lock. Another launcher may have moved the file
// aside while this one waited for the lock: then the name is opened afresh.
std::unique_ptr<Descriptor> openLocked(const fs::path& file, struct stat& opened) {
    // Each round checks, once the lock is held, that the name still leads to the locked file. If
    // not, `fd` is closed at the end of the round, giving up the stale lock, and the next round
    // opens the name again. Eight rounds bound the loop.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto fd = std::make_unique<Descriptor>(
            open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd->get() < 0 || flock(fd->get(), LOCK_EX) != 0) {
            return nullptr;
        }
        // `opened` doubles as the caller's source for the file size, so it is filled only after
        // the lock is held.
        struct stat named {};
        if (fstat(fd->get(), &opened) == 0 && stat(file.c_str(), &named) == 0 &&
            sameFile(opened, named)) {
            return fd;
        }
    }
    return nullptr;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may take only part of the data; the loop goes on with the rest.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool appendLine(const fs::path& file, std::uintmax_t capBytes, const std::string& line) {
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    struct stat opened {};
    std::unique_ptr<Descriptor> fd = openLocked(file, opened);
    if (!fd) {
        return false;
    }
    auto size = static_cast<std::uintmax_t>(opened.st_size);
    // With a cap of 1048576, a file of 1048500 bytes and a line of 100 would reach 1048600, so the
    // file is moved first. An empty file is never moved: a line longer than the cap is still
    // written, and no empty file replaces the older log.
    if (size > 0 && size + line.size() > capBytes) {
        fs::path older = file;
        older += ".1";
        if (std::rename(file.c_str(), older.c_str()) != 0) {
            return false;
        }
        // Closing the moved file lets a launcher that waited for it see the rename.
        fd.reset();
        fd = openLocked(file, opened);
        if (!fd) {
            return false;
        }
    }
    return writeAll(fd->get(), line);
}

std::string typeName(const std::type_info& type) {
    int status = 0;
    // The readable name comes from malloc, hence free as the deleter. The raw type name serves
    // when it can't be made.
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? readable.get() : type.name();
}

}  // namespace

Log::Log(fs::path file, std::uintmax_t capBytes, WallClock clock)
    : file_(std::move(file)), capBytes_(capBytes), clock_(std::move(clock)) {}

void Log::write(Level level, std::string_view text) const {
    std::string line = utcStamp(clock_());
    line += level == Level::Error ? " ERROR " : " INFO ";
    appendEscaped(line, text);
    line += '\n';
    if (!appendLine(file_, capBytes_, line)) {
        // Nowhere else to put it: the standard error stream is the log of last resort.
        std::fputs(line.c_str(), stderr);
    }
}

fs::path Log::defaultFile() {
    return xdgFolder("XDG_STATE_HOME", fs::path(".local") / "state") / "corvane" / "corvane.log";
}

void logInfo(std::string_view text) {
    Log(Log::defaultFile()).write(Log::Level::Info, text);
}

void logError(std::string_view text) {
    Log(Log::defaultFile()).write(Log::Level::Error, text);
}

void logCaughtError(std::string_view context) {
    std::string line(context);
    line += ": ";
    try {
        // A bare throw with no exception in flight would end the program, so that case is tested
        // first. Rethrowing lets the handlers below sort the exception by type, and typeid on the
        // reference gives its actual class, not std::exception.
        if (std::current_exception()) {
            throw;
        }
        line += "no exception";
    } catch (const std::exception& error) {
        line += typeName(typeid(error));
        line += ": ";
        line += error.what();
    } catch (...) {
        line += "an exception of unknown type";
    }
    logError(line);
}

}  // namespace corvane
