#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/FileKit.h"

namespace corvane {

// The chunk store of a distribution folder: `chunks/` beside the server folders, shared by all
// of them, each chunk stored once as "chunks/ab/<SHA-256>.zst" (see ChunkCodec). A chunk's name
// never changes meaning, so a chunk is written once and never rewritten.
class ChunkStore {
  public:
    explicit ChunkStore(std::filesystem::path folder);
    // The store beside a server folder ("www/patchlist_1" -> "www/chunks").
    static ChunkStore besideServerFolder(const std::filesystem::path& serverFolder);

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path pathOf(std::string_view sha256) const;
    bool has(std::string_view sha256) const;
    // Stores the chunk's bytes, compressed, unless the store has it; the file appears only
    // complete. Returns the stored size written, 0 when the chunk was there. Throws PublishError.
    std::uint64_t put(std::string_view sha256, std::string_view bytes) const;
    // Puts every chunk written so far on the disk, before a manifest that names them goes live.
    void sync() const;

    // Publishes hold the store shared while they add chunks and until their release is live;
    // the garbage collection holds it alone. Throws PublishError when the other kind holds it.
    UniqueFd lockForPublish() const;
    UniqueFd lockForCollection() const;

  private:
    UniqueFd lock(int how, const std::string& heldBy) const;

    std::filesystem::path folder_;
};

}  // namespace corvane
