#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "patch/ChunkManifest.h"
#include "platform/Sha256.h"
#include "publish/ChunkStore.h"

namespace corvane {

// What cutting a release's files into the store did, or would do.
struct ChunkStats {
    std::size_t filesCut = 0;   // read and cut now
    std::size_t filesKept = 0;  // unchanged, their manifest entries taken over
    std::uint64_t bytesCut = 0;
    std::uint64_t chunks = 0;       // of the files cut
    std::uint64_t newChunks = 0;    // not in the store before
    std::uint64_t newBytes = 0;     // their bytes before compression
    std::uint64_t storedBytes = 0;  // and after (0 for a dry run)

    ChunkStats& operator+=(const ChunkStats& other);
};

// The chunks of one source file, handed over in file order as it is read: each is named by its
// SHA-256 and added to the store unless the store holds it, or only counted (`write` false).
class SourceChunks {
  public:
    SourceChunks(const ChunkStore& store, bool write);

    // Throws PublishError when the store cannot take the chunk.
    void add(std::string_view chunk);
    // The file's manifest entry once all of it was added; `md5` is the MD5 text of the bytes.
    ManifestFile finish(std::string path, std::string md5);
    const ChunkStats& stats() const { return stats_; }

  private:
    const ChunkStore& store_;
    bool write_;
    Sha256 whole_;
    ManifestFile file_;
    ChunkStats stats_;
};

}  // namespace corvane
