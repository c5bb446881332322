/*
 * Keeps compressed chunks in files named by their hash and guards the folder with an advisory
 * lock. A publish is expected to take the shared lock, put its chunks, call sync, and keep the
 * returned descriptor until its release is live. A collection takes the exclusive lock, so the two
 * kinds of work never overlap while both use these methods.
 */
#include "publish/ChunkStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "patch/ChunkCodec.h"
#include "patch/ChunkManifest.h"
#include "publish/PublishError.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = ".lock";

// "www/patchlist_1/" and "www/./patchlist_1" name the same server folder.
fs::path folderPathOf(const fs::path& folder) {
    // Normalizing keeps a trailing slash, which leaves an empty file name; parent_path then drops
    // only the slash. Without this, the parent of "www/patchlist_1/" would be the server folder
    // itself and the store would land inside it.
    fs::path normal = fs::absolute(folder).lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

}  // namespace

ChunkStore::ChunkStore(fs::path folder) : folder_(std::move(folder)) {}

ChunkStore ChunkStore::besideServerFolder(const fs::path& serverFolder) {
    return ChunkStore(folderPathOf(serverFolder).parent_path() / "chunks");
}

fs::path ChunkStore::pathOf(std::string_view sha256) const {
    return folder_ / chunkStorePath(sha256);
}

// An error while looking counts as "not there", so put goes on to write the chunk and reports the
// real trouble.
bool ChunkStore::has(std::string_view sha256) const {
    std::error_code error;
    return fs::is_regular_file(pathOf(sha256), error);
}

// The hash is taken as given and not compared with `bytes`; the caller has to pass a matching
// pair.
std::uint64_t ChunkStore::put(std::string_view sha256, std::string_view bytes) const {
    if (has(sha256)) {
        return 0;
    }
    const fs::path file = pathOf(sha256);
    const std::string stored = compressChunk(bytes);
    try {
        std::error_code error;
        fs::create_directories(file.parent_path(), error);
        if (error) {
            throw PublishError("cannot create " + file.parent_path().string() + ": " +
                               error.message());
        }
        // No chunk is there by that name: the new file needs none of its own before it is linked
        // in (and one that another publish links in first holds the same bytes).
        AtomicFile out(file, {.createMode = 0644, .targetAbsent = true});
        out.write(stored);
        startWriteback(out.descriptor());  // the publish syncs the store before its manifest
        out.commit();
    } catch (const FileError& error) {
        throw PublishError(error.what());
    }
    return stored.size();
}

void ChunkStore::sync() const {
    // syncfs flushes the whole file system that holds the folder, so one call covers chunks in all
    // group folders, however many were written.
    const UniqueFd fd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || ::syncfs(fd.get()) != 0) {
        throw PublishError("cannot put the chunk store " + folder_.string() +
                           " on the disk: " + std::strerror(errno));
    }
}

UniqueFd ChunkStore::lockForPublish() const {
    return lock(LOCK_SH, "its garbage collection is running");
}

UniqueFd ChunkStore::lockForCollection() const {
    return lock(LOCK_EX, "a publish is running");
}

// The lock belongs to the open file, so it lasts as long as the returned descriptor stays open;
// dropping the result ends it at once. LOCK_NB makes a conflict fail immediately instead of
// waiting, while several LOCK_SH holders can run side by side.
UniqueFd ChunkStore::lock(int how, const std::string& heldBy) const {
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error) {
        throw PublishError("cannot create " + folder_.string() + ": " + error.message());
    }
    UniqueFd fd;
    try {
        fd = openFile(folder_ / kLockName, O_RDWR | O_CREAT, 0644);
    } catch (const FileError& failure) {
        throw PublishError(failure.what());
    }
    if (::flock(fd.get(), how | LOCK_NB) != 0) {
        throw PublishError("the chunk store " + folder_.string() + " is busy: " + heldBy);
    }
    return fd;
}

}  // namespace corvane
