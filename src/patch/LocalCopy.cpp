/*
 * Finds files already on the disk that can replace a download, and puts a copy of one in the
 * target's place. Candidates are the same entry in other client folders and the files indexed by
 * digest: mayHaveLocalCopy() asks without reading contents, findLocalCopy() digests them until one
 * matches, and chunkSeedsFor() gathers them undigested. copyLocalFile() digests its own copy
 * before committing it, so a source that changed after it was found does not reach the target.
 */
#include "patch/LocalCopy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "patch/ClientPath.h"
#include "patch/DiskFloor.h"
#include "platform/FileClone.h"
#include "platform/FileDigest.h"
#include "platform/FileKit.h"

namespace corvane {

namespace {

bool hasDigest(const std::filesystem::path& file, const std::string& digest,
               std::optional<std::uint64_t> size = std::nullopt) {
    std::error_code error;
    // On failure file_size() returns the largest uintmax_t, which matches no real size, so a
    // vanished candidate is refused here without being digested.
    if (size && std::filesystem::file_size(file, error) != *size) {
        return false;
    }
    try {
        return md5Text(md5OfFile(file)) == digest;
    } catch (const Md5FileError&) {
        return false;
    }
}

std::vector<std::filesystem::path> sameEntryElsewhere(const std::string& entryPath,
                                                      const LocalFiles& local) {
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::path& dir : local.otherClientDirs) {
        std::error_code error;
        if (const auto file = clientFilePath(dir, entryPath);
            file && std::filesystem::is_regular_file(*file, error)) {
            files.push_back(*file);
        }
    }
    return files;
}

}  // namespace

std::vector<std::filesystem::path> chunkSeedsFor(const std::string& entryPath,
                                                 const std::filesystem::path& target,
                                                 const std::string& digest,
                                                 const LocalFiles& local) {
    std::vector<std::filesystem::path> seeds;
    std::error_code error;
    if (std::filesystem::is_regular_file(target, error)) {
        seeds.push_back(target);
    }
    for (std::filesystem::path& file : sameEntryElsewhere(entryPath, local)) {
        seeds.push_back(std::move(file));
    }
    // Duplicates are not removed: a target that is also indexed under `digest` appears twice.
    const auto [first, last] = local.byDigest.equal_range(digest);
    for (auto known = first; known != last; ++known) {
        seeds.push_back(known->second);
    }
    return seeds;
}

bool mayHaveLocalCopy(const std::string& entryPath, const std::string& digest,
                      const LocalFiles& local) {
    // The index is asked first, so the other client folders are looked at only when the digest is
    // unknown.
    return local.byDigest.contains(digest) || !sameEntryElsewhere(entryPath, local).empty();
}

std::optional<std::filesystem::path> findLocalCopy(const std::string& entryPath,
                                                   const std::string& digest,
                                                   const LocalFiles& local,
                                                   std::optional<std::uint64_t> size) {
    for (const std::filesystem::path& file : sameEntryElsewhere(entryPath, local)) {
        if (hasDigest(file, digest, size)) {
            return file;
        }
    }
    const auto [first, last] = local.byDigest.equal_range(digest);
    for (auto known = first; known != last; ++known) {
        // The index tells what a file held when it was digested; it may have changed since, so it
        // is digested again.
        if (hasDigest(known->second, digest, size)) {
            return known->second;
        }
    }
    return std::nullopt;
}

CopyOutcome copyLocalFile(const std::filesystem::path& source, const std::filesystem::path& target,
                          const std::string& digest, const UnpackChecks& checks) {
    UniqueFd in;
    struct stat status {};
    // O_NONBLOCK lets the open of a FIFO without a writer return at once instead of hanging; the
    // file type test below then refuses it.
    try {
        in = openFile(source, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    } catch (const FileError& error) {
        throw LocalCopyFailed(error.what());
    }
    // Asks the open descriptor rather than the name, so type and size belong to the very file that
    // is copied.
    if (::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw LocalCopyFailed("not a regular file: " + source.string());
    }
    if (checks.diskFloor != nullptr) {
        try {
            // The full size is reserved although a reflink may need less, because only the copying
            // shows which of the two it becomes.
            checks.diskFloor->reserve(static_cast<std::size_t>(status.st_size));
        } catch (const DiskFloorError& failure) {
            throw DecodedWriteError(target, failure.what());
        }
    }
    std::error_code error;
    const bool targetAbsent = !std::filesystem::exists(target, error);
    // Named, so that the copy can be digested by its name before it replaces the target.
    AtomicFile out(target, {.keepTargetMode = !targetAbsent});
    CopyOutcome outcome;
    outcome.reflinked = cloneOrCopyFile(in.get(), out.descriptor(), out.temporaryPath());
    out.close();
    if (!hasDigest(out.temporaryPath(), digest)) {
        throw LocalCopyFailed("the copy of " + source.string() + " does not have the MD5 " +
                              digest);
    }
    // Asked last, so a cancel during a long copy or digest still counts; returning without
    // commit() leaves the target as it was.
    if (checks.mayReplace && !checks.mayReplace()) {
        outcome.result = UnpackResult::Cancelled;
        return outcome;
    }
    out.commit();
    return outcome;
}

}  // namespace corvane
