/*
 * Keeps the listed paths as normalised, case-folded keys and picks for a target the suffix that
 * clashes with none of them. The whole list has to go through addListed() before archiveOf() is
 * asked, since a name added later cannot change an answer already given.
 */
#include "patch/ArchiveNames.h"

#include <vector>

#include "support/CaseFold.h"

namespace corvane {

namespace {

constexpr std::string_view kArchiveSuffix = ".zip";
constexpr std::string_view kUnlistableArchiveSuffix = ";zip";

std::vector<std::string_view> componentsOf(std::string_view entryPath) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= entryPath.size()) {
        // With no separator left, the end is clamped to the size, and start then passes it and
        // ends the loop.
        const std::size_t end = std::min(entryPath.find_first_of("\\/", start), entryPath.size());
        const std::string_view component = entryPath.substr(start, end - start);
        if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    return components;
}

}  // namespace

void ArchiveNames::addListed(std::string_view entryPath) {
    std::string key;
    // Every prefix becomes a key: "\a\b.zip" adds "/a" and "/a/b.zip".
    for (const std::string_view component : componentsOf(entryPath)) {
        key.append("/").append(component);
        listed_.insert(caseFoldKey(key));
    }
}

std::filesystem::path ArchiveNames::archiveOf(const std::filesystem::path& target,
                                              std::string_view entryPath) const {
    std::string archiveKey;
    for (const std::string_view component : componentsOf(entryPath)) {
        archiveKey.append("/").append(component);
    }
    archiveKey += kArchiveSuffix;
    std::filesystem::path archive = target;
    // += appends to the file name without a separator, so "x.dat" becomes "x.dat.zip".
    archive +=
        listed_.contains(caseFoldKey(archiveKey)) ? kUnlistableArchiveSuffix : kArchiveSuffix;
    return archive;
}

}  // namespace corvane
