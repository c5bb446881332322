/*
 * Lets one launcher per user run at a time and lets a second one ask the first to come forward. A
 * file lock decides who is first; the socket beside it only carries the request, and the
 * connection itself is the whole message, with no bytes sent. A process calls acquire first: the
 * winner then polls takeRaiseRequests, while one that got false can call askRunningToRaise.
 */
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace corvane {

namespace {

constexpr int kConnectAttempts = 40;
// Forty attempts with 50 ms pauses give about two seconds, which covers the time between another
// launcher taking the lock and listening on its socket.
constexpr auto kConnectPause = std::chrono::milliseconds(50);

void makePrivateFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw InstanceFolderError("cannot create " + folder.string() + ": " + std::strerror(errno));
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test below.
    if (::lstat(folder.c_str(), &info) != 0) {
        throw InstanceFolderError("cannot read " + folder.string() + ": " + std::strerror(errno));
    }
    // Under /tmp another user could have made the folder first and be listening in it.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 0077) != 0) {
        throw InstanceFolderError(folder.string() + " is not a folder private to this user");
    }
}

sockaddr_un socketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // A length equal to the array is refused too, because the terminating zero copied below needs
    // the last byte.
    if (text.size() >= sizeof(address.sun_path)) {
        throw InstanceFolderError("socket path too long: " + text);
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

SingleInstance::SingleInstance(std::filesystem::path folder)
    : folder_(std::move(folder)), socketPath_(folder_ / "launcher.socket") {
    makePrivateFolder(folder_);
    // The result is dropped; the call makes a path that is too long throw at construction instead
    // of later.
    socketAddress(socketPath_);
}

SingleInstance::~SingleInstance() {
    release();
}

void SingleInstance::release() {
    // Only the instance that listens removes the socket, so one that lost the lock leaves the
    // winner's in place. The lock is closed last: freed earlier, it would let a new launcher bind
    // a socket that this unlink could then remove.
    if (listener_ >= 0) {
        ::unlink(socketPath_.c_str());
    }
    closeIfOpen(listener_);
    closeIfOpen(lock_);
}

std::filesystem::path SingleInstance::userRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is ignored. The fallback name carries the user id, so users sharing /tmp
    // get separate folders.
    if (runtime != nullptr && runtime[0] == '/') {
        return std::filesystem::path(runtime) / "corvane";
    }
    return "/tmp/corvane-" + std::to_string(::geteuid());
}

bool SingleInstance::acquire() {
    if (lock_ < 0) {
        // Close-on-exec: the game and the script host started later must not hold the lock.
        lock_ = ::open((folder_ / "launcher.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_ < 0) {
            throw InstanceFolderError("cannot open the lock in " + folder_.string() + ": " +
                                      std::strerror(errno));
        }
    }
    // Does not wait. After false the lock file stays open, and a later call tries the same
    // descriptor again.
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    // Whatever socket is left was a launcher's that has ended: the lock was free.
    ::unlink(socketPath_.c_str());
    // Non-blocking, so that takeRaiseRequests can stop once no connection is waiting.
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un address = socketAddress(socketPath_);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 8) != 0) {
        // Saved before the listener is closed, since closing may change errno.
        const std::string reason = std::strerror(errno);
        closeIfOpen(listener_);
        throw InstanceFolderError("cannot listen on " + socketPath_.string() + ": " + reason);
    }
    return true;
}

bool SingleInstance::askRunningToRaise() {
    const sockaddr_un address = socketAddress(socketPath_);
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0) {
            return false;
        }
        const bool connected =
            ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        ::close(client);
        // connect succeeds once the request is queued, so true does not mean that the other
        // launcher has already handled it.
        if (connected) {
            return true;
        }
        std::this_thread::sleep_for(kConnectPause);
    }
    return false;
}

bool SingleInstance::takeRaiseRequests() {
    bool any = false;
    while (listener_ >= 0) {
        // Empties the queue, so several requests since the last call are answered by a single
        // true. Without a listener the loop does not run and the result is false.
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            break;
        }
        ::close(connection);
        any = true;
    }
    return any;
}

}  // namespace corvane
