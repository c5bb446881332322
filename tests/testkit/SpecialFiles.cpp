/*
 * Creates a named pipe, a socket file and a character device at given paths through system calls.
 */
#include "testkit/SpecialFiles.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::testkit {

bool makeFifo(const std::filesystem::path& file) {
    return ::mkfifo(file.c_str(), 0644) == 0;
}

bool makeSocket(const std::filesystem::path& file) {
    sockaddr_un address{};
    // A path that fills sun_path would leave no room for its closing zero, so it is refused rather
    // than cut.
    if (file.native().size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
    const bool bound =
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(listener);
    // Closing the descriptor leaves the socket's file in place.
    return bound;
}

bool makeZeroDevice(const std::filesystem::path& file) {
    // Device 1, 5 is /dev/zero on Linux.
    return ::mknod(file.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
}

}  // namespace corvane::testkit
