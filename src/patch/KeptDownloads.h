#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "patch/QueuedFile.h"

namespace corvane {

// The folder of the client folder that keeps the bytes of downloads that did not finish; no
// entry path can name it (";" ends an entry path).
inline constexpr const char* kKeptDownloadsFolderName = ".corvane;kept";

// What a download that broke off, was cancelled or died with its process left, so that the
// next attempt asks the host only for the rest. Each file's bytes are a link of its archive,
// taken as its body begins, so they are kept as they land and nothing is copied at the end;
// beside them a description written before the first byte names the entry, its MD5, the
// address and the host's validator. Nothing in the folder is trusted: what does not read as
// such a pair goes, with a log line. Worker thread, inside the run's lock of the client folder.
class KeptDownloads {
  public:
    // `mostBytes` bounds the whole bodies of the downloads kept together (0: none is kept).
    KeptDownloads(const std::filesystem::path& clientDir, std::uint64_t mostBytes);

    struct Kept {
        std::filesystem::path bytes;  // the kept bytes, the body's first ones
        std::uint64_t size = 0;
        std::string validator;  // the host's, for If-Range
    };
    // The kept bytes of the file when they are still those of its entry at `address`; none
    // otherwise, and what was kept of the file goes. `archive` is the file's archive, which a
    // process that died may have left as a second link of the kept bytes.
    std::optional<Kept> find(const QueuedFile& file, const std::string& address,
                             const std::filesystem::path& archive);
    // Keeps the bytes of `archive` from now on, for a body of `total` bytes (the whole file)
    // that the host names with `validator`. False, and nothing kept, when the body cannot be
    // resumed (no validator, none usable in If-Range, no announced size), is larger than the
    // bound, or the folder cannot hold it. Older downloads go first to stay within the bound.
    bool keep(const QueuedFile& file, const std::string& address, const std::string& validator,
              std::uint64_t total, const std::filesystem::path& archive);
    // What was kept of the entry goes.
    void forget(const std::string& entryPath);
    // Only the entries of `listedPaths` keep what was kept of them, within the bound; anything
    // else in the folder goes.
    void keepOnly(const std::vector<std::string>& listedPaths);
    // The folder goes once it keeps nothing: a client folder that is up to date holds only the
    // client's files.
    void removeFolderIfEmpty();

    const std::filesystem::path& folder() const { return folder_; }

  private:
    struct Stored {
        std::filesystem::path bytes;
        std::uint64_t size;
        std::filesystem::file_time_type written;
    };

    std::filesystem::path bytesOf(const std::string& entryPath) const;
    std::filesystem::path descriptionOf(const std::string& entryPath) const;
    // The kept downloads in the folder, oldest first.
    std::vector<Stored> stored() const;
    // Removes the oldest until `room` bytes fit beside the rest within the bound.
    void makeRoom(std::uint64_t room);
    void drop(const std::filesystem::path& bytes, const std::string& why);

    std::filesystem::path folder_;
    std::uint64_t mostBytes_;
};

// How much of the downloads that did not finish is kept unless a setting says otherwise.
inline constexpr std::uint64_t kDefaultKeptDownloadsLimit = std::uint64_t{2} << 30;

}  // namespace corvane
