/*
 * Rebuilds one file from its list of chunks, taking each from local seed files where they hold it
 * and from the chunk source otherwise. assembleFile() indexes the seeds, announces the missing
 * chunks to the source, then writes all chunks in file order through an AtomicFile while feeding
 * an MD5. The commit comes last, once the digest matches the list's and the caller still agrees; a
 * cancel or an exception leaves before it.
 */
#include "patch/ChunkAssembly.h"

#include <unordered_set>

#include "patch/ChunkCodec.h"
#include "patch/ChunkRouteError.h"
#include "patch/DiskFloor.h"
#include "patch/SeedIndex.h"
#include "platform/FileKit.h"
#include "support/md5.h"

namespace corvane {

namespace {

// Chunks that come again later in the file are kept in memory up to this much, so that they
// are fetched once.
constexpr std::uint64_t kRepeatCacheBytes = 32 * 1024 * 1024;

std::string fetchChecked(const ChunkRef& chunk, ChunkSource& source, AssemblyCounts& counts,
                         const AssemblyRequest& request) {
    FetchedChunk fetched;
    try {
        // Only ChunkCorrupt is rethrown with the file's path in front; other exceptions pass
        // through as they are. The counts and the hook below are reached only after a successful
        // fetch.
        fetched = source.fetch(chunk);
    } catch (const ChunkCorrupt& corrupt) {
        throw ChunkCorrupt(request.file.path + ": " + corrupt.what());
    }
    counts.bytesFetched += fetched.storedBytes;
    ++counts.chunksFetched;
    if (request.hooks.fetched) {
        request.hooks.fetched(fetched.bytes.size(), fetched.storedBytes);
    }
    // A member of a local is not moved implicitly on return, so the explicit move avoids copying
    // the chunk.
    return std::move(fetched.bytes);
}

// The chunks no seed holds, each once, in the order the file needs them.
std::vector<ChunkRef> chunksToFetch(const ManifestFile& file, const SeedIndex& seeds) {
    std::vector<ChunkRef> missing;
    std::unordered_set<std::string> listed;
    for (const ChunkRef& chunk : file.chunks) {
        if (!seeds.holds(chunk) && listed.insert(chunk.sha256).second) {
            missing.push_back(chunk);
        }
    }
    return missing;
}

void writeChunk(AtomicFile& out, std::string_view bytes, Md5State& md5,
                const UnpackChecks& checks) {
    // Space is reserved before the bytes are written, and a refusal is reported as a write error
    // naming the temporary file.
    if (checks.diskFloor != nullptr) {
        try {
            checks.diskFloor->reserve(bytes.size());
        } catch (const DiskFloorError& failure) {
            throw DecodedWriteError(out.temporaryPath(), failure.what());
        }
    }
    md5Feed(md5, bytes.data(), bytes.size());
    out.write(bytes);
}

}  // namespace

UnpackResult assembleFile(const AssemblyRequest& request, ChunkSource& source,
                          AssemblyCounts& counts) {
    const ManifestFile& file = request.file;
    // Compared first, so a manifest that disagrees with the list is rejected before any seed is
    // read or chunk fetched.
    if (file.md5 != request.listDigest) {
        throw ManifestUnusable("the chunk manifest gives " + file.path + " the MD5 " + file.md5 +
                               ", the list " + request.listDigest);
    }
    SeedIndex seeds(file.chunks);
    for (const std::filesystem::path& seed : request.seeds) {
        if (seeds.complete()) {
            break;
        }
        seeds.addSeed(seed);
    }
    const std::vector<ChunkRef> missing = chunksToFetch(file, seeds);
    if (request.hooks.planned) {
        std::uint64_t bytes = 0;
        for (const ChunkRef& chunk : missing) {
            bytes += chunk.size;
        }
        request.hooks.planned(bytes);
    }
    // Gives the source the distinct missing chunks in the order in which the loop below first
    // needs them.
    source.expect(missing);

    std::error_code error;
    const bool targetAbsent = !std::filesystem::exists(request.target, error);
    AtomicFile out(request.target, {.keepTargetMode = true, .targetAbsent = targetAbsent});
    if (request.hooks.writing) {
        request.hooks.writing(out.descriptor());
    }
    Md5State md5;
    md5Reset(md5);
    std::unordered_map<std::string, std::size_t> left;  // uses still to come, by SHA-256
    for (const ChunkRef& chunk : file.chunks) {
        ++left[chunk.sha256];
    }
    std::unordered_map<std::string, std::string> repeated;
    std::uint64_t repeatedBytes = 0;
    for (const ChunkRef& chunk : file.chunks) {
        if (request.checks.cancelled && request.checks.cancelled()) {
            return UnpackResult::Cancelled;
        }
        // For chunks A, B, A the first A drops from 2 to 1, so its bytes are kept; the second
        // drops to 0, is written from memory, and the copy is released.
        const bool again = --left[chunk.sha256] > 0;
        if (const auto kept = repeated.find(chunk.sha256); kept != repeated.end()) {
            writeChunk(out, kept->second, md5, request.checks);
            if (!again) {
                repeatedBytes -= kept->second.size();
                repeated.erase(kept);
            }
            continue;
        }
        std::string bytes;
        // A seed read may come back empty even for a chunk left out of the announced list; that
        // chunk is then fetched after all.
        if (std::optional<std::string> local = seeds.read(chunk)) {
            bytes = std::move(*local);
            counts.bytesReused += bytes.size();
            ++counts.chunksReused;
        } else {
            bytes = fetchChecked(chunk, source, counts, request);
        }
        writeChunk(out, bytes, md5, request.checks);
        // A repeat that would push the cache over its limit is not kept; its next use goes back to
        // the seeds or the source. Chunks from seeds are cached too.
        if (again && repeatedBytes + bytes.size() <= kRepeatCacheBytes) {
            repeatedBytes += bytes.size();
            repeated.emplace(chunk.sha256, std::move(bytes));
        }
    }
    // The digest covers the bytes handed to the output, so it also catches valid chunks listed in
    // the wrong order.
    const std::string made = md5Text(md5Finish(md5));
    if (made != request.listDigest) {
        throw AssembledMismatch("the chunks of " + file.path + " make a file with the MD5 " + made +
                                ", the list says " + request.listDigest);
    }
    // Asked after the digest check and directly before the commit; a refusal discards finished
    // work and counts as a cancel.
    if (request.checks.mayReplace && !request.checks.mayReplace()) {
        return UnpackResult::Cancelled;
    }
    out.commit();
    return UnpackResult::Replaced;
}

}  // namespace corvane
