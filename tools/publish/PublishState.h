#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvane {

// What a release holds for one entry: the source as it was compressed and the archive made
// from it. An unchanged source (same size and modification time) keeps its archive.
struct PublishedEntry {
    std::uint64_t sourceSize = 0;
    std::int64_t sourceMtimeNs = 0;
    std::string sourceMd5;
    std::uint64_t archiveSize = 0;
    std::string archiveMd5;
};

// The publisher's memory of a server folder, kept inside each release beside its list.
struct PublishState {
    std::map<std::string, PublishedEntry> entries;  // by entry path
    std::vector<std::string> critical;              // entry paths, in list order
};

inline constexpr const char* kStateFileName = "publish-state.txt";

// Reads a state file; a missing file is an empty state (a first publish). Throws PublishError
// for a file that is not a state file, naming it.
PublishState readPublishState(const std::filesystem::path& file);
std::string publishStateText(const PublishState& state);

}  // namespace corvane
