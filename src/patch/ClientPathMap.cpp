/*
 * Maps entry paths through the free clientFilePath, answering its two questions from listings kept
 * per folder instead of reading the folder each time. A listing fills from two sides: a full read
 * of the folder when a case variant is first needed, and the names of each path this map has
 * returned. Only a fully read listing can prove a name absent, while a name found in one is still
 * checked on disk before it is used.
 */
#include "patch/ClientPathMap.h"

#include <algorithm>
#include <system_error>

#include "patch/ClientPath.h"
#include "platform/FileKit.h"
#include "support/CaseFold.h"

namespace corvane {

ClientPathMap::ClientPathMap(std::filesystem::path clientDir) : clientDir_(std::move(clientDir)) {}

std::optional<ClientPathMap::Mapped> ClientPathMap::clientFilePath(std::string_view entryPath) {
    bool newInReadFolder = false;
    std::optional<std::filesystem::path> local = corvane::clientFilePath(
        clientDir_, entryPath,
        [this](const std::string& folder, std::string_view name) {
            return caseVariant(folder, name);
        },
        [this, &newInReadFolder](const std::string& folder, std::string_view name) {
            // Stays false when the path is refused before this question is asked.
            return newInReadFolder = knownAbsent(folder, name);
        });
    if (!local) {
        return std::nullopt;
    }
    // Must run before `local` is moved out below. It also ends the known absence of this name, so
    // a later entry spelling it in another case is looked up on disk.
    remember(local->string());
    return Mapped{.local = std::move(*local), .newInReadFolder = newInReadFolder};
}

// A listing made by `remember` alone is not marked read and proves nothing about other names.
bool ClientPathMap::knownAbsent(const std::string& folder, std::string_view name) const {
    const auto listing = listings_.find(folder);
    return listing != listings_.end() && listing->second.read &&
           !listing->second.names.contains(caseFoldKey(name));
}

std::optional<std::string> ClientPathMap::caseVariant(const std::string& folder,
                                                      std::string_view name) {
    Listing& listing = listings_[folder];
    if (!listing.read) {
        read(folder, listing);
    }
    const auto found = listing.names.find(caseFoldKey(name));
    if (found == listing.names.end()) {
        return std::nullopt;
    }
    // A remembered name may not stand yet (its file is still on its way) or no longer.
    for (const std::string& candidate : found->second) {
        std::error_code ignored;
        if (std::filesystem::exists(std::filesystem::symlink_status(folder + candidate, ignored))) {
            return candidate;
        }
    }
    return std::nullopt;
}

void ClientPathMap::read(const std::string& folder, Listing& listing) {
    const UniqueDir dir(::opendir(folder.c_str()));
    if (!dir) {
        // Not there yet: read once it is.
        return;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            listing.names[caseFoldKey(name)].emplace(name);
        }
    }
    listing.read = true;
}

void ClientPathMap::remember(const std::string& local) {
    // Folder keys must be spelled as clientFilePath passes them, from the client folder on with a
    // trailing "/". For "/c/data/a.txt", "data" goes under "/c/" and "a.txt" under "/c/data/".
    std::string folder = clientDir_.string() + "/";
    std::size_t start = folder.size();
    while (start < local.size()) {
        const std::size_t end = std::min(local.find('/', start), local.size());
        const std::string name = local.substr(start, end - start);
        if (!name.empty()) {
            listings_[folder].names[caseFoldKey(name)].insert(name);
        }
        folder.append(local, start, end - start + 1);
        start = end + 1;
    }
}

}  // namespace corvane
