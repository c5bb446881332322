#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "patch/ChunkAssembly.h"
#include "patch/ChunkManifest.h"
#include "patch/ChunkSource.h"
#include "patch/LocalCopy.h"
#include "patch/QueuedFile.h"
#include "patch/Unpack.h"

namespace corvane {

// What one patch run's chunk route works with.
struct ChunkRouteContext {
    // The server folder's manifest, fetched once a run; null when there is none or it was
    // refused (only local copies are made then).
    const ChunkManifest* manifest = nullptr;
    ChunkSource& source;
    LocalFiles local;
};

enum class ChunkRouteTaken {
    Copied,     // a local file with the right MD5 was copied (or reflinked)
    Assembled,  // made from chunks, local and fetched
};

struct ChunkRouteOutcome {
    UnpackResult result = UnpackResult::Replaced;
    ChunkRouteTaken taken = ChunkRouteTaken::Assembled;
};

// Updates one queued file without its `.zip`: a copy of a file that another client folder (or
// a file known by its MD5) holds with the entry's digest, else the file assembled from the
// manifest's chunks, seeded by the old file and the same entry in the other client folders.
// Throws a ChunkRouteError (no manifest, no entry, a failed chunk or copy) when the caller is
// to take the `.zip` instead; the target is untouched then.
ChunkRouteOutcome updateWithoutArchive(const QueuedFile& file, const std::filesystem::path& target,
                                       ChunkRouteContext& context, const UnpackChecks& checks,
                                       AssemblyCounts& counts,
                                       const std::function<void(std::uint64_t)>& fetched = {});

}  // namespace corvane
