/*
 * Works out which files can keep the chunk lists of the live manifest, cuts the others, and
 * writes, signs and checks the new manifest. planChunks decides and reserves a manifest position
 * for each file. From there a publish fills the positions through its compress pool and ends in
 * publishChunks, while describeStoreAdditions has chunkRelease cut the files on threads of its
 * own, only to count. ChunkStats is passed along and added to at each step, so a caller starts
 * with a fresh one.
 */
#include "publish/ReleaseChunks.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "host/ChunkManifestCheck.h"
#include "host/HostCheck.h"
#include "patch/FileChunks.h"
#include "platform/FileKit.h"
#include "publish/PublishError.h"
#include "sign/ListSigner.h"
#include "support/md5.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The live release's manifest, or none: a release made before the store had none.
ChunkManifest liveManifest(const PublishPlan& plan) {
    if (!plan.live) {
        return {};
    }
    const fs::path file = *plan.live / kChunkManifestName;
    std::error_code error;
    if (!fs::is_regular_file(file, error)) {
        return {};
    }
    try {
        return parseChunkManifest(readWholeFile(file));
    } catch (const std::exception&) {
        return {};  // every file is cut again
    }
}

// One missing chunk is enough to have the file cut again. A file with no chunks counts as held.
bool storeHoldsAll(const ManifestFile& file, const ChunkStore& store) {
    return std::all_of(file.chunks.begin(), file.chunks.end(),
                       [&store](const ChunkRef& chunk) { return store.has(chunk.sha256); });
}

// Reads and cuts one source file into `chunks`; returns its MD5 text.
std::string cutSource(const fs::path& source, SourceChunks& chunks) {
    Md5State md5;
    md5Reset(md5);
    try {
        const UniqueFd in = openFile(source, O_RDONLY);
        // The checksum is fed from the same chunks that are added, so one read of the file serves
        // both.
        cutFile(in.get(), source, [&](std::string_view chunk, std::uint64_t) {
            md5Feed(md5, chunk.data(), chunk.size());
            chunks.add(chunk);
            return true;
        });
    } catch (const FileError& error) {
        throw PublishError(error.what());
    }
    return md5Text(md5Finish(md5));
}

}  // namespace

ChunkPlan planChunks(const PublishPlan& plan, const ChunkStore& store, ChunkStats& stats) {
    const ChunkManifest previous = liveManifest(plan);
    const std::set<std::string> unchanged(plan.unchanged.begin(), plan.unchanged.end());
    ChunkPlan planned;
    for (const auto& [entryPath, source] : plan.tree.files) {
        // The pointer leads into the previous manifest, which has to live until the entry is
        // copied below.
        const ManifestFile* kept = unchanged.count(entryPath) ? previous.find(entryPath) : nullptr;
        // The checksum ties the manifest entry to the content recorded in the state, so chunks
        // listed for other content are not carried over. at() finds the path because unchanged
        // files are by definition in the previous state.
        if (kept && kept->md5 == plan.previous.entries.at(entryPath).sourceMd5 &&
            storeHoldsAll(*kept, store)) {
            planned.manifest.files.push_back(*kept);
            ++stats.filesKept;
        } else {
            // Holds the place in tree order with only the path set; whoever cuts the file replaces
            // the whole entry at the index stored in toCut.
            planned.manifest.files.push_back(ManifestFile{entryPath, 0, "", "", {}});
            planned.toCut.emplace(entryPath, planned.manifest.files.size() - 1);
        }
    }
    planned.manifest.reindex();
    return planned;
}

// With write false it serves to count what a publish would add. Work is handed out through a
// shared counter, and the first exception is rethrown to the caller after every thread has been
// joined.
ChunkManifest chunkRelease(const PublishPlan& plan, const ChunkStore& store, bool write,
                           ChunkStats& stats) {
    ChunkPlan planned = planChunks(plan, store, stats);
    // Copied from the map to a vector so that workers can pick a job by number.
    const std::vector<std::pair<const std::string, std::size_t>> toCut(planned.toCut.begin(),
                                                                       planned.toCut.end());
    std::atomic<std::size_t> next{0};
    std::mutex statsLock;
    std::exception_ptr failure;
    const auto work = [&] {
        for (std::size_t job = next++; job < toCut.size(); job = next++) {
            try {
                const auto& [entryPath, index] = toCut[job];
                SourceChunks chunks(store, write);
                const std::string md5 = cutSource(
                    plan.request.clientDir / plan.tree.files.at(entryPath).relative, chunks);
                // Needs no lock: each index belongs to one job and the vector is not resized while
                // the threads run. The stats are shared by all workers and do need it.
                planned.manifest.files[index] = chunks.finish(entryPath, md5);
                const std::lock_guard<std::mutex> hold(statsLock);
                stats += chunks.stats();
            } catch (...) {
                const std::lock_guard<std::mutex> hold(statsLock);
                // Keeps the first failure if several workers fail. Moving the counter to the end
                // lets files already in progress finish but starts no more.
                failure = failure ? failure : std::current_exception();
                next = toCut.size();
            }
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // No more workers than files, and at least one: 8 cores and 3 files give 3.
    const unsigned threads =
        std::min<std::size_t>(plan.request.threads == 0 ? cores : plan.request.threads,
                              std::max<std::size_t>(1, toCut.size()));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread is a worker too; 3 workers mean 2 new threads.
    for (unsigned i = 1; i < threads; ++i) {
        pool.emplace_back(work);
    }
    work();
    for (std::thread& thread : pool) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // The move is needed because a member of a local variable would otherwise be copied.
    return std::move(planned.manifest);
}

std::string describeStoreAdditions(const PublishPlan& plan) {
    const ChunkStore store = ChunkStore::besideServerFolder(plan.request.serverFolder);
    ChunkStats stats;
    // The manifest it returns is dropped; only the stats matter here. Files to be cut are still
    // read in full, so this can take a while on a large tree.
    chunkRelease(plan, store, false, stats);
    std::ostringstream out;
    out << "chunk store " << store.folder().string() << ": " << stats.newChunks << " new chunks ("
        << stats.newBytes << " bytes before compression) of " << stats.chunks << " in "
        << stats.filesCut << " files cut, " << stats.filesKept << " files keep their chunks\n";
    return out.str();
}

void publishChunks(const PublishPlan& plan, const fs::path& building, const std::string& serverName,
                   const ChunkManifest& manifest, const ChunkStats& stats,
                   PublishProgress& progress) {
    // Signed under the server folder's name, not that of the folder being built, which is not the
    // name the release is served by.
    const std::string signedName = serverName + "/" + kChunkManifestName;
    const ChunkStore store = ChunkStore::besideServerFolder(plan.request.serverFolder);
    progress.stage("chunk store: " + std::to_string(stats.newChunks) + " new chunks (" +
                   std::to_string(stats.storedBytes) + " bytes stored) from " +
                   std::to_string(stats.filesCut) + " files cut, " +
                   std::to_string(stats.filesKept) + " unchanged");
    // Comes before the manifest is written, so that the manifest does not reach the disk ahead of
    // the chunks it names.
    store.sync();
    const fs::path file = building / kChunkManifestName;
    try {
        replaceWholeFile(file, formatChunkManifest(manifest));
    } catch (const FileError& error) {
        throw PublishError(error.what());
    }
    // The signature is made from the file just written, and the check below runs after both are in
    // place.
    if (plan.key) {
        fs::path liveSignature;
        if (plan.live) {
            liveSignature = *plan.live / (std::string(kChunkManifestName) + ".sig");
        }
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        try {
            signFileAs(*plan.key, file, signedName, liveSignature, now,
                       plan.request.signatureValidity);
        } catch (const SignerError& error) {
            throw PublishError(error.what());
        }
    }
    // Gathers all errors so that one failed publish shows the whole list; other findings do not
    // stop it.
    std::string errors;
    for (const HostFinding& finding :
         checkChunkManifest(building, serverName, store.folder(), false)) {
        if (finding.error) {
            errors += "\n  " + findingText(finding);
        }
    }
    if (!errors.empty()) {
        throw PublishError(
            "the new release's chunk manifest fails its check, the live one "
            "stays:" +
            errors);
    }
}

}  // namespace corvane
