#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvane {

// One regular file of the client tree as the scan found it.
struct SourceFile {
    std::filesystem::path relative;  // below the client folder
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
};

// The client tree keyed by entry path ("\folder\file", as the patch list carries it), in path
// order. Every file is checked readable and every name listable before anything is written.
struct ClientTree {
    std::map<std::string, SourceFile> files;
    std::vector<std::string> skipped;  // what is not a regular file, for a warning each
};

// "\folder\file" for a path given with slashes or backslashes, leading separator optional.
std::string entryPathOf(const std::string& path);

// Reads the tree below `clientDir`. Throws PublishError naming the path that cannot be read or
// listed.
ClientTree scanClientTree(const std::filesystem::path& clientDir);

}  // namespace corvane
