/*
 * Deletes stored chunks that no release manifest names. collectChunks locks the store, gathers the
 * hashes named by every release folder it finds into one set, and only then walks the store and
 * compares file names with that set. The order matters: the set has to be complete before the
 * first removal, and the lock has to be held from before the reading until after the last removal.
 */
#include "publish/ChunkCollection.h"

#include <fcntl.h>

#include <set>

#include "patch/ChunkManifest.h"
#include "patch/ChunkRouteError.h"
#include "platform/FileKit.h"
#include "publish/ChunkStore.h"
#include "publish/PublishError.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// These suffixes tie this code to the names used on disk: a folder of releases, a release still
// being built, and a stored chunk.
constexpr std::string_view kReleasesSuffix = ".releases";
constexpr std::string_view kBuildingSuffix = ".partial";
constexpr std::string_view kChunkSuffix = ".zst";

// Every release folder below `root` that may be served now or later: plain server folders,
// and every finished release in a releases folder. Links are passed over: they point at a
// release that is listed by its own name.
std::vector<fs::path> releaseFolders(const fs::path& root) {
    std::vector<fs::path> folders;
    for (const fs::directory_entry& item : fs::directory_iterator(root)) {
        const std::string name = item.path().filename().string();
        // is_directory follows links, so the link test is needed as well. The store itself lies
        // among the server folders and is no release.
        if (item.is_symlink() || !item.is_directory() || name == "chunks") {
            continue;
        }
        if (!name.ends_with(kReleasesSuffix)) {
            folders.push_back(item.path());
            continue;
        }
        // A releases folder is not a release itself; its subfolders are, except those whose name
        // still marks them as being built.
        for (const fs::directory_entry& release : fs::directory_iterator(item.path())) {
            if (!release.is_symlink() && release.is_directory() &&
                !release.path().filename().string().ends_with(kBuildingSuffix)) {
                folders.push_back(release.path());
            }
        }
    }
    return folders;
}

// Chunks shared between releases fall together in the set. `result.releases` counts only folders
// whose manifest was read to the end.
std::set<std::string> namedChunks(const fs::path& root, CollectionResult& result) {
    std::set<std::string> named;
    for (const fs::path& folder : releaseFolders(root)) {
        const fs::path file = folder / kChunkManifestName;
        std::error_code error;
        if (!fs::exists(file, error)) {
            // A folder without a manifest names no chunks, so it adds nothing and is not counted.
            continue;
        }
        try {
            const UniqueFd in = openFile(file, O_RDONLY);
            for (const ManifestFile& entry : parseChunkManifest(readAll(in.get(), file)).files) {
                for (const ChunkRef& chunk : entry.chunks) {
                    named.insert(chunk.sha256);
                }
            }
        } catch (const std::exception& failure) {
            // Going on without this manifest would make its chunks look unused and delete them, so
            // one failure ends the whole collection.
            throw PublishError("cannot tell which chunks " + file.string() +
                               " names, nothing removed: " + failure.what());
        }
        ++result.releases;
    }
    return named;
}

}  // namespace

CollectionResult collectChunks(const fs::path& root, bool dryRun) {
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        throw PublishError("no distribution folder at " + root.string());
    }
    CollectionResult result;
    const ChunkStore store(root / "chunks");
    // This test has to precede the lock, because taking the lock creates the store folder.
    if (!fs::is_directory(store.folder(), error)) {
        return result;  // nothing was ever stored
    }
    // With the lock taken before the manifests are read, no publish can rely on a stored chunk
    // that this run is about to remove.
    const UniqueFd lock = store.lockForCollection();
    const std::set<std::string> named = namedChunks(root, result);
    if (!dryRun) {
        removeAtomicFileLeftovers(store.folder());
    }
    for (const fs::directory_entry& group : fs::directory_iterator(store.folder())) {
        // Chunks lie one level down, in group folders; the lock file lies directly in the store
        // and is passed over here.
        if (!group.is_directory() || group.is_symlink()) {
            continue;
        }
        for (const fs::directory_entry& item : fs::directory_iterator(group.path())) {
            const std::string name = item.path().filename().string();
            if (!name.ends_with(kChunkSuffix)) {
                continue;
            }
            // The name without its suffix is the hash to look up: "ab12.zst" is kept when "ab12"
            // is in the set.
            if (named.count(name.substr(0, name.size() - kChunkSuffix.size()))) {
                ++result.kept;
                continue;
            }
            std::error_code error;
            const std::uintmax_t size = item.file_size(error);
            // A dry run stops at the first operand and still reaches the counters below, so it
            // reports what a real run would remove.
            if (!dryRun && !fs::remove(item.path(), error)) {
                throw PublishError("cannot remove " + item.path().string() + ": " +
                                   error.message());
            }
            ++result.removed;
            result.bytesRemoved += error ? 0 : size;
        }
    }
    return result;
}

}  // namespace corvane
