#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "patch/ChunkManifest.h"
#include "patch/ChunkSource.h"
#include "patch/Unpack.h"

namespace corvane {

// What an assembly took from where, as it goes.
struct AssemblyCounts {
    std::uint64_t bytesFetched = 0;  // stored (compressed) bytes the source gave
    std::uint64_t chunksFetched = 0;
    std::uint64_t bytesReused = 0;  // file bytes taken from local files
    std::uint64_t chunksReused = 0;
};

// For the bars and the speed: hear of the bytes of the chunks that no seed holds once the
// seeds were cut, then of every chunk fetched, with its bytes and its stored size. Called on
// the assembly's thread.
struct AssemblyHooks {
    // The open file that receives the content, before its first byte.
    std::function<void(int descriptor)> writing{};
    std::function<void(std::uint64_t bytes)> planned{};
    std::function<void(std::uint64_t bytes, std::uint64_t storedBytes)> fetched{};
};

struct AssemblyRequest {
    const ManifestFile& file;
    // The digest the patch list gives the file: the manifest's must be the same, and so must
    // the assembled content's.
    std::string listDigest;
    std::filesystem::path target;
    // Local files that may hold chunks of the new content: the old file at the target, the same
    // path in the other servers' client folders, files with the same MD5. Missing ones are
    // passed over.
    std::vector<std::filesystem::path> seeds;
    // The disk floor, the cancel between chunks, and the turn to replace the target.
    UnpackChecks checks{};
    AssemblyHooks hooks{};
};

// Makes the file of the manifest: each chunk is taken from the seeds where a seed, cut as the
// publisher cuts, holds a chunk of that SHA-256, and fetched from `source` otherwise (the
// source is told of them all first); every chunk is checked against its SHA-256 and size
// before it is written. The content goes to an
// AtomicFile beside the target, which replaces the target only when its MD5 text equals the
// list's digest and `checks.mayReplace` allows it. Returns Replaced, or Cancelled (the target
// untouched). Throws a ChunkRouteError when the route cannot give the file (the target is then
// untouched, and the caller takes the `.zip`), FileError or DecodedWriteError when the file
// cannot be written, and what the source throws for a broken transfer.
UnpackResult assembleFile(const AssemblyRequest& request, ChunkSource& source,
                          AssemblyCounts& counts);

}  // namespace corvane
