#include "platform/FileKit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <string_view>
#include <utility>

namespace corvane {

namespace {

constexpr std::size_t kReadBlock = 65536;
constexpr int kNameAttempts = 100;

constexpr std::string_view kSuffixMark = ";tmp-";
constexpr std::string_view kSuffixDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kSuffixDigitCount = 8;

std::string temporarySuffix() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string suffix(kSuffixMark);
    for (std::size_t i = 0; i < kSuffixDigitCount; ++i) {
        suffix += kSuffixDigits[random() % kSuffixDigits.size()];
    }
    return suffix;
}

// A name that temporarySuffix() made: a target's name, the mark and the digits.
bool isTemporaryName(std::string_view name) {
    const std::size_t suffixSize = kSuffixMark.size() + kSuffixDigitCount;
    if (name.size() <= suffixSize) {
        return false;
    }
    const std::string_view suffix = name.substr(name.size() - suffixSize);
    return suffix.starts_with(kSuffixMark) &&
           suffix.find_first_not_of(kSuffixDigits, kSuffixMark.size()) == std::string_view::npos;
}

// The folder a relative or absolute target lies in, as open(2) takes it.
std::filesystem::path folderOf(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// A descriptor's name under /proc, which linkat() follows without the privilege that linking
// the descriptor itself takes.
std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Links the file that `descriptorName` (see descriptorPath) stands for in as `name`; false with
// errno set when it cannot.
bool linkDescriptor(const std::string& descriptorName, const std::filesystem::path& name) {
    return ::linkat(AT_FDCWD, descriptorName.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
           0;
}

// Tries fresh names beside `target` until `make` makes a file under one, and returns that
// name; `make` reports a name already taken as EEXIST. Throws FileError.
std::filesystem::path makeUnderTemporaryName(
    const std::filesystem::path& target,
    const std::function<bool(const std::filesystem::path&)>& make) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::filesystem::path candidate = target;
        candidate += temporarySuffix();
        if (make(candidate)) {
            return candidate;
        }
        if (errno != EEXIST) {
            throw FileError(candidate, "create", errno);
        }
    }
    throw FileError(target, "create a new file beside", EEXIST);
}

// Whether files made without a name can be linked in by their /proc name: not without /proc,
// nor where a security module refuses such links. Learnt from the first file made so, with a
// file of its own: a file once linked and unlinked again can never be linked in anew.
enum class DescriptorLinking { Unknown, Works, Refused };
std::atomic<DescriptorLinking> descriptorLinking{DescriptorLinking::Unknown};

bool linksByDescriptor(const std::filesystem::path& folder) {
    if (descriptorLinking.load() != DescriptorLinking::Unknown) {
        return descriptorLinking.load() == DescriptorLinking::Works;
    }
    const UniqueFd probe(::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600));
    if (!probe.valid()) {
        return false;  // made in this folder by name, and asked again of the next
    }
    const std::string probeName = descriptorPath(probe.get());
    try {
        const std::filesystem::path linked = makeUnderTemporaryName(
            folder / "probe", [&probeName](const std::filesystem::path& name) {
                return linkDescriptor(probeName, name);
            });
        ::unlink(linked.c_str());
        descriptorLinking = DescriptorLinking::Works;
    } catch (const FileError&) {
        descriptorLinking = DescriptorLinking::Refused;
    }
    return descriptorLinking.load() == DescriptorLinking::Works;
}

}  // namespace

FileError::FileError(const std::filesystem::path& file, const std::string& action, int error)
    : std::runtime_error(action + " failed (" + std::strerror(error) + "): " + file.string()),
      file_(file),
      error_(error) {}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool UniqueFd::close() {
    // close(2) releases the descriptor even when it reports EINTR, so it is never retried.
    return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0;
}

UniqueFd openFile(const std::filesystem::path& file, int flags, mode_t mode) {
    UniqueFd fd(::open(file.c_str(), flags | O_CLOEXEC, mode));
    if (!fd.valid()) {
        throw FileError(file, "open", errno);
    }
    return fd;
}

std::size_t readSome(int fd, char* buffer, std::size_t size, const std::filesystem::path& file) {
    while (true) {
        const ssize_t count = ::read(fd, buffer, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            throw FileError(file, "read", errno);
        }
    }
}

std::string readAll(int fd, const std::filesystem::path& file) {
    std::string bytes;
    char block[kReadBlock];
    while (const std::size_t count = readSome(fd, block, sizeof block, file)) {
        bytes.append(block, count);
    }
    return bytes;
}

std::string readWholeFile(const std::filesystem::path& file) {
    const UniqueFd in = openFile(file, O_RDONLY);
    return readAll(in.get(), file);
}

std::optional<std::string> readFileIfAny(const std::filesystem::path& file) {
    try {
        return readWholeFile(file);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& file) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError(file, "write", errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

AtomicFile::AtomicFile(std::filesystem::path target, AtomicFileOptions options)
    : target_(std::move(target)), options_(options) {
    // Where the file system makes no files without a name, or they cannot be linked in, the
    // named way below serves, and reports whatever else is wrong under the name the file would
    // have had.
    const std::filesystem::path folder = folderOf(target_);
    if (options_.targetAbsent && linksByDescriptor(folder)) {
        fd_ =
            UniqueFd(::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, options_.createMode));
        if (fd_.valid()) {
            temporary_ = target_;
            named_ = false;
            return;
        }
    }
    int fd = -1;
    temporary_ = makeUnderTemporaryName(target_, [this, &fd](const std::filesystem::path& name) {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options_.createMode);
        return fd >= 0;
    });
    fd_ = UniqueFd(fd);
}

AtomicFile::~AtomicFile() {
    if (owned_ && named_) {
        fd_.close();
        ::unlink(temporary_.c_str());
    }
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      options_(other.options_),
      fd_(std::move(other.fd_)),
      owned_(std::exchange(other.owned_, false)),
      named_(other.named_) {}

void AtomicFile::write(std::string_view bytes) {
    writeAll(fd_.get(), bytes, temporary_);
}

void AtomicFile::close() {
    if (!named_) {
        // Closing a file without a name would free it: it is closed once commit() linked it.
        return;
    }
    if (!fd_.close()) {
        throw FileError(temporary_, "write", errno);
    }
}

void AtomicFile::commit() {
    if (!named_) {
        linkAsTarget();
        return;
    }
    close();
    if (options_.keepTargetMode) {
        struct stat existing {};
        if (::stat(target_.c_str(), &existing) == 0 &&
            ::chmod(temporary_.c_str(), existing.st_mode & 07777) != 0) {
            throw FileError(temporary_, "set the permissions of", errno);
        }
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        throw FileError(target_, "replace", errno);
    }
    owned_ = false;
}

void AtomicFile::linkAsTarget() {
    const std::string descriptorName = descriptorPath(fd_.get());
    if (!linkDescriptor(descriptorName, target_)) {
        if (errno != EEXIST) {
            throw FileError(target_, "replace", errno);
        }
        // A file came to the target after the caller looked: it is replaced the way a named new
        // file replaces one, through a name of the new file's own.
        linkUnderTemporaryName(descriptorName);
        commit();
        return;
    }
    owned_ = false;
    if (!fd_.close()) {
        const int error = errno;
        ::unlink(target_.c_str());
        throw FileError(target_, "write", error);
    }
}

void AtomicFile::linkUnderTemporaryName(const std::string& descriptorName) {
    temporary_ =
        makeUnderTemporaryName(target_, [&descriptorName](const std::filesystem::path& name) {
            return linkDescriptor(descriptorName, name);
        });
    named_ = true;
}

bool linkOpenFile(int fd, const std::filesystem::path& name) {
    return linkDescriptor(descriptorPath(fd), name);
}

void startWriteback(int fd) {
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void replaceWholeFile(const std::filesystem::path& file, std::string_view bytes) {
    AtomicFile out(file);
    out.write(bytes);
    out.commit();
}

std::vector<std::filesystem::path> removeAtomicFileLeftovers(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> removed;
    std::error_code error;
    auto item = std::filesystem::recursive_directory_iterator(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && item != std::filesystem::recursive_directory_iterator();
         item.increment(error)) {
        std::error_code ignored;
        if (isTemporaryName(item->path().filename().native()) && !item->is_directory(ignored) &&
            std::filesystem::remove(item->path(), ignored)) {
            removed.push_back(item->path());
        }
    }
    return removed;
}

}  // namespace corvane
