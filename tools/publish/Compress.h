#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace corvane {

// Reading the source or writing the compressed file failed.
class CompressError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What one compression made: the source as it was read and the archive as it was written.
struct CompressedFile {
    // Size and modification time as they were when the file was opened, before it was read:
    // a change while it is read makes the next publish see a changed file.
    std::uint64_t sourceSize = 0;
    std::int64_t sourceMtimeNs = 0;
    std::string sourceMd5;
    std::uint64_t archiveSize = 0;
    std::string archiveMd5;
};

// Writes `source` as one plain bzip2 stream (level 9) to `destination`, reading the source
// once; the destination appears only complete. `onRead` hears of every block read, for
// progress.
CompressedFile compressFile(const std::filesystem::path& source,
                            const std::filesystem::path& destination,
                            const std::function<void(std::size_t)>& onRead = {});

}  // namespace corvane
