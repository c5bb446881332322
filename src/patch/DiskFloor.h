#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace corvane {

// Writing more would leave the file system below its floor of free space.
class DiskFloorError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The free space a patch run leaves on the file system that holds the client folder: a
// server that sends without end must not fill the player's disk.
class DiskFloor {
  public:
    // A floor of 0 checks nothing.
    DiskFloor(std::filesystem::path folder, std::uint64_t floorBytes);

    // Throws DiskFloorError when writing `bytes` more would leave less than the floor free.
    // Any thread.
    void reserve(std::size_t bytes) const;

  private:
    std::filesystem::path folder_;
    std::uint64_t floorBytes_;
    // What may still be written before the free space is looked at again: a part of the room
    // above the floor found by the last look. Many small files then cost no look each.
    mutable std::atomic<std::uint64_t> unlooked_{0};
};

}  // namespace corvane
