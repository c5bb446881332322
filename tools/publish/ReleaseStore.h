#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/FileKit.h"

namespace corvane {

// The releases of one server folder. `patchlist_N` is a symbolic link to
// `patchlist_N.releases/<number>`; a new release is built beside the live one and switched in
// by renaming a new link over the old, so a reader finds either the old release or the new one,
// each complete. The newest releases are kept (five unless the operator says otherwise), so that
// an earlier one can be made live again, and always the one that was live before the switch.
inline constexpr std::size_t kDefaultKeptReleases = 5;

class ReleaseStore {
  public:
    explicit ReleaseStore(const std::filesystem::path& serverFolder);
    ReleaseStore(const ReleaseStore&) = delete;
    ReleaseStore& operator=(const ReleaseStore&) = delete;

    const std::filesystem::path& releasesDir() const { return releasesDir_; }
    // The folder the server folder serves now: the release it links to, a plain folder of an
    // earlier publisher, or nothing yet.
    std::optional<std::filesystem::path> live() const;
    // The numbers of the releases in the store, lowest first.
    std::vector<long> releases() const;
    // The number of a release folder of the store, or -1 for any other folder.
    static long releaseNumber(const std::filesystem::path& folder);

    // Takes the store's lock (one publisher at a time), removes what an interrupted publish
    // left, and creates the folder of the next release under a name no reader is sent to.
    // Throws PublishError when the live release is no longer `expectedLive`.
    std::filesystem::path beginRelease(const std::optional<std::filesystem::path>& expectedLive);
    // Writes the release's file of its own address (patch/ReleaseFile.h) into `building`,
    // then makes the release built there live with one rename, then removes every release
    // but the `keep` newest (the new one counts) and the one it replaced. Returns the new
    // release's folder.
    std::filesystem::path switchTo(const std::filesystem::path& building,
                                   std::size_t keep = kDefaultKeptReleases);

  private:
    void writeReleaseFile(const std::filesystem::path& building, long number) const;

    std::filesystem::path serverFolder_;
    std::filesystem::path releasesDir_;
    std::optional<std::filesystem::path> replaced_;
    UniqueFd lock_;
};

}  // namespace corvane
