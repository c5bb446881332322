/*
 * Gets a queued file without its `.zip`, or tells beforehand whether that could work. All three
 * entry points look the file up in the run's manifest and weigh it against local copies. The first
 * two only answer questions for planning and write nothing; the last one does the work, trying a
 * whole local copy before an assembly from chunks. Nothing is kept between calls.
 */
#include "patch/ChunkRoute.h"

namespace corvane {

namespace {

// A file this large is fetched in its turn, its chunks asked for as its assembly goes.
constexpr std::uint64_t kMostBytesAhead = 4 * 1024 * 1024;

// Null both when the run has no manifest and when the manifest lacks the path; callers that must
// tell the two apart test `context.manifest` themselves.
const ManifestFile* entryOf(const QueuedFile& file, const ChunkRouteContext& context) {
    return context.manifest ? context.manifest->find(file.path) : nullptr;
}

}  // namespace

bool mayComeWithoutArchive(const QueuedFile& file, const ChunkRouteContext& context) {
    const ManifestFile* entry = entryOf(file, context);
    return (entry != nullptr && entry->md5 == file.digest) ||
           mayHaveLocalCopy(file.path, file.digest, context.local);
}

std::vector<ChunkRef> chunksToFetchAhead(const QueuedFile& file,
                                         const std::filesystem::path& target,
                                         const ChunkRouteContext& context) {
    const ManifestFile* entry = entryOf(file, context);
    // An entry with another MD5 describes other content, so its chunks would be fetched for
    // nothing. A file of exactly 4194304 bytes still passes the size test, one byte more does not.
    if (entry == nullptr || entry->md5 != file.digest || entry->size > kMostBytesAhead ||
        mayHaveLocalCopy(file.path, file.digest, context.local)) {
        return {};
    }
    std::error_code error;
    // A look that fails counts as no file, so the chunks are then fetched ahead.
    const bool seeded = std::filesystem::exists(target, error) ||
                        (context.partials != nullptr &&
                         std::filesystem::exists(context.partials->pathOf(file.path), error));
    if (entry->chunks.size() == 1 || !seeded) {
        return entry->chunks;
    }
    return {};
}

ChunkRouteOutcome updateWithoutArchive(const QueuedFile& file, const std::filesystem::path& target,
                                       const ChunkRouteContext& context, ChunkSource* source,
                                       const UnpackChecks& checks, AssemblyCounts& counts,
                                       const AssemblyHooks& hooks) {
    const ManifestFile* entry = entryOf(file, context);
    // With the entry's size known, only a file of that size is read for its digest.
    const std::optional<std::uint64_t> size =
        entry ? std::optional<std::uint64_t>(entry->size) : std::nullopt;
    // Tried before the manifest is required, so a run without one can still copy; the size is then
    // unknown and narrows nothing.
    if (const auto copy = findLocalCopy(file.path, file.digest, context.local, size)) {
        const CopyOutcome outcome = copyLocalFile(*copy, target, file.digest, checks);
        return {outcome.result, ChunkRouteTaken::Copied};
    }
    if (context.manifest == nullptr || source == nullptr) {
        throw ManifestUnusable("no chunk manifest for " + file.path);
    }
    if (entry == nullptr) {
        throw ManifestUnusable("the chunk manifest does not name " + file.path);
    }
    std::vector<std::filesystem::path> seeds =
        chunkSeedsFor(file.path, target, file.digest, context.local);
    // The caller's hooks are const, so a copy takes the `writing` hook that hands the output to
    // the partials. Its lambda refers to `context` and `file`, which outlive the assembly call
    // below.
    AssemblyHooks keeping = hooks;
    if (context.partials != nullptr) {
        seeds.insert(seeds.begin(), context.partials->pathOf(file.path));
        keeping.writing = [&](int output) { context.partials->keep(file.path, output); };
    }
    AssemblyRequest request{*entry, file.digest, target, std::move(seeds), checks, keeping};
    return {assembleFile(request, *source, counts), ChunkRouteTaken::Assembled};
}

}  // namespace corvane
