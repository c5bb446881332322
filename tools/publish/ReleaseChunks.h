#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "patch/ChunkManifest.h"
#include "publish/ChunkStore.h"
#include "publish/Publish.h"
#include "publish/SourceChunks.h"

namespace corvane {

// The manifest of the planned release before its files are cut. A file that the plan keeps
// unchanged takes over its entry of the live release's manifest while the store still holds
// every chunk of it; every other file has an empty entry, to be filled when it is cut.
struct ChunkPlan {
    ChunkManifest manifest;                    // in the tree's order
    std::map<std::string, std::size_t> toCut;  // entry path -> its place in manifest.files
};
ChunkPlan planChunks(const PublishPlan& plan, const ChunkStore& store, ChunkStats& stats);

// The manifest of the planned release, every file that planChunks leaves to cut read and cut
// now, on the plan's threads, and its chunks not in the store added (`write`) or only counted
// (a dry run). A publish cuts its files while it compresses them instead. Throws PublishError.
ChunkManifest chunkRelease(const PublishPlan& plan, const ChunkStore& store, bool write,
                           ChunkStats& stats);

// What a publish would add to the store, in words, for --dry-run.
std::string describeStoreAdditions(const PublishPlan& plan);

// The chunk step of a publish, once the files are cut into the store and the release's list is
// written: syncs the store, writes `manifest` into `building` and, with the plan's key, its
// signature for "<serverName>/patchlist.chunks", and checks the manifest against the release's
// list and the store. Throws PublishError.
void publishChunks(const PublishPlan& plan, const std::filesystem::path& building,
                   const std::string& serverName, const ChunkManifest& manifest,
                   const ChunkStats& stats, PublishProgress& progress);

}  // namespace corvane
