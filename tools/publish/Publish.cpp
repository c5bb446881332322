#include "publish/Publish.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "publish/Compress.h"

namespace corvane {

namespace {

// "\folder\file": the patch list's form of a path relative to the client directory.
std::string entryPathOf(const std::string& relative) {
    std::string entry = relative;
    std::replace(entry.begin(), entry.end(), '/', '\\');
    if (entry.empty() || entry.front() != '\\') {
        entry.insert(entry.begin(), '\\');
    }
    return entry;
}

void checkListable(const std::string& entryPath) {
    if (entryPath.find_first_of(";\r\n", 0) != std::string::npos ||
        entryPath.find('\0') != std::string::npos) {
        throw PublishError("a patch list line cannot carry the name " + entryPath);
    }
}

bool isInside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    const auto relative = std::filesystem::weakly_canonical(inner).lexically_relative(
        std::filesystem::weakly_canonical(outer));
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::size_t publishClientTree(const std::filesystem::path& clientDir,
                              const std::filesystem::path& outDir,
                              const std::vector<std::string>& critical) {
    if (isInside(outDir, clientDir)) {
        throw PublishError("the output folder lies inside the client tree");
    }
    std::map<std::string, std::string> digests;  // entry path -> MD5 text, in path order
    for (const auto& item : std::filesystem::recursive_directory_iterator(clientDir)) {
        if (!item.is_regular_file()) {
            continue;
        }
        const std::string relative = item.path().lexically_relative(clientDir).generic_string();
        const std::string entryPath = entryPathOf(relative);
        checkListable(entryPath);
        std::filesystem::path archive = outDir / relative;
        archive += ".zip";
        std::filesystem::create_directories(archive.parent_path());
        digests[entryPath] = compressFile(item.path(), archive);
    }

    std::string list = "[CRITICAL]\r\n";
    std::set<std::string> criticalPaths;
    for (const std::string& path : critical) {
        const std::string entryPath = entryPathOf(path);
        const auto found = digests.find(entryPath);
        if (found == digests.end()) {
            throw PublishError("critical file not in the client tree: " + path);
        }
        if (criticalPaths.insert(entryPath).second) {
            list += entryPath + ";" + found->second + "\r\n";
        }
    }
    list += "[NORMAL]\r\n";
    for (const auto& [entryPath, digest] : digests) {
        if (!criticalPaths.count(entryPath)) {
            list += entryPath + ";" + digest + "\r\n";
        }
    }
    // Written last, so that a host serving the folder never lists a file not yet there.
    std::ofstream out(outDir / "patchlist.patchl", std::ios::binary | std::ios::trunc);
    out << list;
    out.close();
    if (!out) {
        throw PublishError("cannot write " + (outDir / "patchlist.patchl").string());
    }
    return digests.size();
}

}  // namespace corvane
