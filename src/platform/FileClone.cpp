#include "platform/FileClone.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/FileKit.h"

namespace corvane {

namespace {

// copy_file_range(2) where the kernel takes it between these files, plain reads and writes
// where it does not (another file system on older kernels, some network file systems).
void copyContent(int from, int to, const std::filesystem::path& toPath) {
    bool inKernel = true;
    std::vector<char> buffer;
    while (true) {
        if (inKernel) {
            const ssize_t count = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
            if (count > 0) {
                continue;
            }
            if (count == 0) {
                return;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
                throw FileError(toPath, "copy to", errno);
            }
            inKernel = false;
            buffer.resize(1 << 20);
        }
        const std::size_t count = readSome(from, buffer.data(), buffer.size(), toPath);
        if (count == 0) {
            return;
        }
        writeAll(to, std::string_view(buffer.data(), count), toPath);
    }
}

}  // namespace

bool cloneOrCopyFile(int from, int to, const std::filesystem::path& toPath) {
    if (::ioctl(to, FICLONE, from) == 0) {
        return true;
    }
    copyContent(from, to, toPath);
    return false;
}

}  // namespace corvane
