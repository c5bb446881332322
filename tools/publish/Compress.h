#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "publish/PublishState.h"

namespace corvane {

// Reading the source or writing the compressed file failed.
class CompressError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Writes `source` as one plain bzip2 stream (level 9) to `destination`, reading the source
// once; the destination appears only complete. `onRead` hears of every block read, for
// progress. Returns the source as it was read and the archive as it was written; the source's size
// and modification time are taken when it was opened, before it was read, so a change while it is
// read makes the next publish see a changed file.
PublishedEntry compressFile(const std::filesystem::path& source,
                            const std::filesystem::path& destination,
                            const std::function<void(std::size_t)>& onRead = {});

}  // namespace corvane
