#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane {

// The client files of one update's entries, mapped as clientFilePath maps them, with each
// folder read at most once: an update that creates thousands of files in one folder would
// otherwise read the whole folder again for each of them. The names read are kept, together
// with every name that this map's own paths introduce, and a name is taken only while it
// still exists; a name that another program adds to a folder already read during the run is
// not seen (the run holds the client folder).
// One thread.
class ClientPathMap {
  public:
    explicit ClientPathMap(std::filesystem::path clientDir);

    struct Mapped {
        std::filesystem::path local;
        // The folder was read and holds the name in no case: nothing on disk was looked at,
        // and the folder needs no making.
        bool newInReadFolder = false;
    };
    std::optional<Mapped> clientFilePath(std::string_view entryPath);

  private:
    struct Listing {
        bool read = false;
        std::map<std::u32string, std::set<std::string>> names;  // by case-folded key
    };

    std::optional<std::string> caseVariant(const std::string& folder, std::string_view name);
    bool knownAbsent(const std::string& folder, std::string_view name) const;
    void read(const std::string& folder, Listing& listing);
    // Adds each name of `local`'s path below the client folder to its folder's listing.
    void remember(const std::string& local);

    std::filesystem::path clientDir_;
    std::unordered_map<std::string, Listing> listings_;  // by folder path ending in "/"
};

}  // namespace corvane
