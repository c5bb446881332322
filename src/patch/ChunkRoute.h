#pragma once

#include <filesystem>

#include "patch/ChunkAssembly.h"
#include "patch/ChunkManifest.h"
#include "patch/ChunkSource.h"
#include "patch/LocalCopy.h"
#include "patch/PartialAssemblies.h"
#include "patch/QueuedFile.h"
#include "patch/Unpack.h"

namespace corvane {

// What one patch run's chunk route works with.
struct ChunkRouteContext {
    // The server folder's manifest, fetched once a run; null when there is none or it was
    // refused (only local copies are made then).
    const ChunkManifest* manifest = nullptr;
    LocalFiles local;
    // Where assemblies keep what they made; null: nowhere.
    const PartialAssemblies* partials = nullptr;
};

enum class ChunkRouteTaken {
    Copied,     // a local file with the right MD5 was copied (or reflinked)
    Assembled,  // made from chunks, local and fetched
};

struct ChunkRouteOutcome {
    UnpackResult result = UnpackResult::Replaced;
    ChunkRouteTaken taken = ChunkRouteTaken::Assembled;
};

// Whether the file may come without its `.zip`: the manifest names it with the list's MD5, or
// a local file may hold it. Reads no file.
bool mayComeWithoutArchive(const QueuedFile& file, const ChunkRouteContext& context);

// The chunks of the file worth fetching before its turn: all of them when no local file can
// hold any (the file is new here, no other client folder has it and no assembly of it was cut)
// or when it is one chunk
// (a changed file of one chunk holds nothing of the old one); none otherwise, or when they are
// many, for those are fetched in its turn while its old content is read.
std::vector<ChunkRef> chunksToFetchAhead(const QueuedFile& file,
                                         const std::filesystem::path& target,
                                         const ChunkRouteContext& context);

// Updates one queued file without its `.zip`: a copy of a file that another client folder (or
// a file known by its MD5) holds with the entry's digest, else the file assembled from the
// manifest's chunks, seeded by what its last assembly made, the old file and the same entry in
// the other client folders, the rest from `source` (null: no store). Throws a ChunkRouteError (no
// manifest, no entry, a failed chunk or copy) when the caller is to take the `.zip` instead; the
// target is untouched then.
ChunkRouteOutcome updateWithoutArchive(const QueuedFile& file, const std::filesystem::path& target,
                                       const ChunkRouteContext& context, ChunkSource* source,
                                       const UnpackChecks& checks, AssemblyCounts& counts,
                                       const AssemblyHooks& hooks = {});

}  // namespace corvane
