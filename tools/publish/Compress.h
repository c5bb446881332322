#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "publish/PublishState.h"
#include "publish/SourceChunks.h"

namespace corvane {

// Reading the source or writing the compressed file failed.
class CompressError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads `source` once and makes from it what a release needs of it: its archive, one plain bzip2
// stream (level 9) written to `destination` unless that is empty (the live archive is kept), and
// its chunks, handed to `chunks` unless that is null; the destination appears only complete.
// `onRead` hears of every piece read, for progress. Returns the source as it was read and the
// archive as it was written (no archive size or MD5 without one); the source's size and
// modification time are taken when it was opened, before it was read, so a change while it is
// read makes the next publish see a changed file. The chunks are the caller's to finish.
PublishedEntry compressFile(const std::filesystem::path& source,
                            const std::filesystem::path& destination,
                            const std::function<void(std::size_t)>& onRead = {},
                            SourceChunks* chunks = nullptr);

}  // namespace corvane
