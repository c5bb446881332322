#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "patch/ChunkManifest.h"
#include "publish/ChunkStore.h"
#include "publish/Publish.h"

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
};

// The manifest of the planned release. A file that the plan keeps unchanged takes over its
// entry of the live release's manifest while the store still holds every chunk of it; every
// other file is cut now, on the plan's threads, and its chunks not in the store are added
// (`write`) or only counted (a dry run). Throws PublishError.
ChunkManifest chunkRelease(const PublishPlan& plan, const ChunkStore& store, bool write,
                           ChunkStats& stats);

// What a publish would add to the store, in words, for --dry-run.
std::string describeStoreAdditions(const PublishPlan& plan);

// The chunk step of a publish, between the archives and the check of the release: cuts the
// files into the store, syncs it, writes the manifest into `building` and, with the plan's key,
// its signature for "<serverName>/patchlist.chunks", and checks the manifest against the
// release's list and the store. Throws PublishError.
void publishChunks(const PublishPlan& plan, const std::filesystem::path& building,
                   const std::string& serverName, PublishProgress& progress);

}  // namespace corvane
