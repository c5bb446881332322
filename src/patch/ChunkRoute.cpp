#include "patch/ChunkRoute.h"

namespace corvane {

ChunkRouteOutcome updateWithoutArchive(const QueuedFile& file, const std::filesystem::path& target,
                                       ChunkRouteContext& context, const UnpackChecks& checks,
                                       AssemblyCounts& counts,
                                       const std::function<void(std::uint64_t)>& fetched) {
    const ManifestFile* entry = context.manifest ? context.manifest->find(file.path) : nullptr;
    // With the entry's size known, only a file of that size is read for its digest.
    const std::optional<std::uint64_t> size =
        entry ? std::optional<std::uint64_t>(entry->size) : std::nullopt;
    if (const auto copy = findLocalCopy(file.path, file.digest, context.local, size)) {
        const CopyOutcome outcome = copyLocalFile(*copy, target, file.digest, checks);
        return {outcome.result, ChunkRouteTaken::Copied};
    }
    if (context.manifest == nullptr) {
        throw ManifestUnusable("no chunk manifest for " + file.path);
    }
    if (entry == nullptr) {
        throw ManifestUnusable("the chunk manifest does not name " + file.path);
    }
    AssemblyRequest request{*entry, file.digest,
                            target, chunkSeedsFor(file.path, target, file.digest, context.local),
                            checks, fetched};
    return {assembleFile(request, context.source, counts), ChunkRouteTaken::Assembled};
}

}  // namespace corvane
