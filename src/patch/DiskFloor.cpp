#include "patch/DiskFloor.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace corvane {

namespace {

// Bytes written between two looks at the free space at most: what other programs write
// meanwhile can take the run below its floor by no more than that.
constexpr std::uint64_t kBytesBetweenLooks = 1 << 20;

}  // namespace

DiskFloor::DiskFloor(std::filesystem::path folder, std::uint64_t floorBytes)
    : folder_(std::move(folder)), floorBytes_(floorBytes) {}

void DiskFloor::reserve(std::size_t bytes) const {
    if (floorBytes_ == 0) {
        return;
    }
    std::uint64_t left = unlooked_.load(std::memory_order_relaxed);
    while (left >= bytes) {
        if (unlooked_.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed)) {
            return;
        }
    }
    struct statvfs info {};
    if (::statvfs(folder_.c_str(), &info) != 0) {
        throw DiskFloorError("free space of " + folder_.string() +
                             " unknown: " + std::strerror(errno));
    }
    const std::uint64_t available = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    if (available < floorBytes_ || available - floorBytes_ < bytes) {
        throw DiskFloorError("writing " + std::to_string(bytes) + " bytes would leave less than " +
                             std::to_string(floorBytes_) + " bytes free on the file system of " +
                             folder_.string() + " (" + std::to_string(available) + " free)");
    }
    unlooked_.store(std::min(available - floorBytes_ - bytes, kBytesBetweenLooks),
                    std::memory_order_relaxed);
}

}  // namespace corvane
