#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

// The tree cannot be published as asked: a missing critical file, a file name that a patch
// list line cannot carry, or an output folder inside the client tree.
class PublishError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Publishes every regular file below `clientDir` as a server folder: `outDir`/<path>.zip holds
// the file's bzip2 stream, and `outDir`/patchlist.patchl lists "\path;MD5TEXT" entries, the
// `critical` ones (given with slashes or backslashes, leading separator optional) in their
// given order under "[CRITICAL]", the rest in path order under "[NORMAL]", CR LF line ends.
// Returns the number of files published.
std::size_t publishClientTree(const std::filesystem::path& clientDir,
                              const std::filesystem::path& outDir,
                              const std::vector<std::string>& critical);

}  // namespace corvane
