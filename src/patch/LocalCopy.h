#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "patch/ChunkRouteError.h"
#include "patch/Unpack.h"

namespace corvane {

// The files of the player's disk that may stand in for a download: the client folders of the
// other servers, and files whose MD5 text is known already (from this run's check).
struct LocalFiles {
    std::vector<std::filesystem::path> otherClientDirs;
    std::multimap<std::string, std::filesystem::path> byDigest;  // by MD5 text
};

// The local files that may hold chunks of the file at `entryPath`: the old file at `target`,
// the same entry in each other client folder, the files known with `digest`; those that exist.
std::vector<std::filesystem::path> chunkSeedsFor(const std::string& entryPath,
                                                 const std::filesystem::path& target,
                                                 const std::string& digest,
                                                 const LocalFiles& local);

// Whether a local file may have the content: another client folder holds the entry, or a file
// is known with `digest`. Nothing is read.
bool mayHaveLocalCopy(const std::string& entryPath, const std::string& digest,
                      const LocalFiles& local);

// A local file whose content has the MD5 text `digest` now: the same entry in another client
// folder first, then the files known with that digest. Each candidate is digested here; with
// `size` given, only candidates of that size are.
std::optional<std::filesystem::path> findLocalCopy(
    const std::string& entryPath, const std::string& digest, const LocalFiles& local,
    std::optional<std::uint64_t> size = std::nullopt);

// The copy of a local file did not give the content the list names (the source changed since
// it was digested, or could not be read); the target is untouched.
class LocalCopyFailed : public ChunkRouteError {
  public:
    using ChunkRouteError::ChunkRouteError;
};

struct CopyOutcome {
    UnpackResult result = UnpackResult::Replaced;  // or Cancelled by checks.mayReplace
    bool reflinked = false;
};

// Gives `target` the content of `source` through an AtomicFile, as a reflink where the file
// system can and a copy otherwise; the new file's MD5 text must equal `digest` before it
// replaces the target. Throws LocalCopyFailed, FileError when the target cannot be written.
CopyOutcome copyLocalFile(const std::filesystem::path& source, const std::filesystem::path& target,
                          const std::string& digest, const UnpackChecks& checks = {});

}  // namespace corvane
