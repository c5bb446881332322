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
#include "platform/Ed25519.h"
#include "platform/FileKit.h"
#include "platform/Sha256.h"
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

bool storeHoldsAll(const ManifestFile& file, const ChunkStore& store) {
    return std::all_of(file.chunks.begin(), file.chunks.end(),
                       [&store](const ChunkRef& chunk) { return store.has(chunk.sha256); });
}

// Cuts one source file: its chunks, their new ones stored or counted, its digests.
ManifestFile cutSource(const std::string& entryPath, const fs::path& source,
                       const ChunkStore& store, bool write, ChunkStats& stats,
                       std::mutex& statsLock) {
    ManifestFile file;
    file.path = entryPath;
    ChunkStats mine;
    Md5State md5;
    md5Reset(md5);
    Sha256 sha;
    try {
        const UniqueFd in = openFile(source, O_RDONLY);
        cutFile(in.get(), source, [&](std::string_view chunk, std::uint64_t) {
            md5Feed(md5, chunk.data(), chunk.size());
            sha.update(chunk);
            ChunkRef ref{sha256Hex(chunk), static_cast<std::uint32_t>(chunk.size())};
            ++mine.chunks;
            if (!store.has(ref.sha256)) {
                ++mine.newChunks;
                mine.newBytes += chunk.size();
                if (write) {
                    mine.storedBytes += store.put(ref.sha256, chunk);
                }
            }
            file.size += chunk.size();
            file.chunks.push_back(std::move(ref));
            return true;
        });
    } catch (const FileError& error) {
        throw PublishError(error.what());
    }
    file.md5 = md5Text(md5Finish(md5));
    file.sha256 = sha.finishHex();
    const std::lock_guard<std::mutex> hold(statsLock);
    ++stats.filesCut;
    stats.bytesCut += file.size;
    stats.chunks += mine.chunks;
    stats.newChunks += mine.newChunks;
    stats.newBytes += mine.newBytes;
    stats.storedBytes += mine.storedBytes;
    return file;
}

}  // namespace

ChunkManifest chunkRelease(const PublishPlan& plan, const ChunkStore& store, bool write,
                           ChunkStats& stats) {
    const ChunkManifest previous = liveManifest(plan);
    const std::set<std::string> unchanged(plan.unchanged.begin(), plan.unchanged.end());
    ChunkManifest manifest;
    std::vector<std::pair<std::size_t, const SourceFile*>> toCut;
    for (const auto& [entryPath, source] : plan.tree.files) {
        const ManifestFile* kept = unchanged.count(entryPath) ? previous.find(entryPath) : nullptr;
        if (kept && kept->md5 == plan.previous.entries.at(entryPath).sourceMd5 &&
            storeHoldsAll(*kept, store)) {
            manifest.files.push_back(*kept);
            ++stats.filesKept;
        } else {
            manifest.files.push_back(ManifestFile{entryPath, 0, "", "", {}});
            toCut.emplace_back(manifest.files.size() - 1, &source);
        }
    }

    std::atomic<std::size_t> next{0};
    std::mutex statsLock;
    std::exception_ptr failure;
    const auto work = [&] {
        for (std::size_t job = next++; job < toCut.size(); job = next++) {
            try {
                const auto [index, source] = toCut[job];
                manifest.files[index] =
                    cutSource(manifest.files[index].path, plan.request.clientDir / source->relative,
                              store, write, stats, statsLock);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(statsLock);
                failure = failure ? failure : std::current_exception();
                next = toCut.size();
            }
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads =
        std::min<std::size_t>(plan.request.threads == 0 ? cores : plan.request.threads,
                              std::max<std::size_t>(1, toCut.size()));
    std::vector<std::thread> pool;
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
    manifest.reindex();
    return manifest;
}

std::string describeStoreAdditions(const PublishPlan& plan) {
    const ChunkStore store = ChunkStore::besideServerFolder(plan.request.serverFolder);
    ChunkStats stats;
    chunkRelease(plan, store, false, stats);
    std::ostringstream out;
    out << "chunk store " << store.folder().string() << ": " << stats.newChunks << " new chunks ("
        << stats.newBytes << " bytes before compression) of " << stats.chunks << " in "
        << stats.filesCut << " files cut, " << stats.filesKept << " files keep their chunks\n";
    return out.str();
}

void publishChunks(const PublishPlan& plan, const fs::path& building, const std::string& serverName,
                   PublishProgress& progress) {
    const std::string signedName = serverName + "/" + kChunkManifestName;
    const ChunkStore store = ChunkStore::besideServerFolder(plan.request.serverFolder);
    ChunkStats stats;
    const ChunkManifest manifest = chunkRelease(plan, store, true, stats);
    progress.stage("chunk store: " + std::to_string(stats.newChunks) + " new chunks (" +
                   std::to_string(stats.storedBytes) + " bytes stored) from " +
                   std::to_string(stats.filesCut) + " files cut, " +
                   std::to_string(stats.filesKept) + " unchanged");
    store.sync();
    const fs::path file = building / kChunkManifestName;
    try {
        replaceWholeFile(file, formatChunkManifest(manifest));
    } catch (const FileError& error) {
        throw PublishError(error.what());
    }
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
