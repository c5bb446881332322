#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "patch/ChunkManifest.h"
#include "platform/FileKit.h"

namespace corvane {

// Where the chunks a file needs lie in local files. Each seed is cut as the publisher cuts and
// a piece is hashed only when its length is that of a chunk still looked for, so a seed with
// nothing in common costs little more than reading it.
class SeedIndex {
  public:
    explicit SeedIndex(const std::vector<ChunkRef>& wanted);
    SeedIndex(const SeedIndex&) = delete;
    SeedIndex& operator=(const SeedIndex&) = delete;

    // True once every wanted chunk was found.
    bool complete() const { return unfound_ == 0; }
    // Cuts the file and remembers where wanted chunks lie in it. A file that is missing, not a
    // regular file or cannot be read is passed over (as far as it was read).
    void addSeed(const std::filesystem::path& seed);
    // Whether a seed holds the chunk, as far as the seeds were cut.
    bool holds(const ChunkRef& chunk) const;
    // The chunk's bytes, read again now and checked against its SHA-256 and size; nothing when
    // no seed holds it, or the seed changed since it was cut.
    std::optional<std::string> read(const ChunkRef& chunk);
    // The seed bytes cut so far.
    std::uint64_t bytesCut() const { return bytesCut_; }

  private:
    struct Place {
        std::size_t seed;
        std::uint64_t offset;
    };

    // Remembers the piece when it is a wanted chunk not found yet.
    void consider(const char* bytes, std::size_t size, std::size_t seed, std::uint64_t offset);

    std::vector<UniqueFd> seeds_;
    std::unordered_map<std::string, std::optional<Place>> wanted_;  // by SHA-256
    std::unordered_map<std::uint32_t, std::size_t> unfoundOfSize_;
    std::size_t unfound_ = 0;
    std::uint64_t bytesCut_ = 0;
};

}  // namespace corvane
