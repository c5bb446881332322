#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

// The client folder's hidden folder of files made from chunks that did not finish; no entry can
// name it, for ";" ends an entry's path.
inline constexpr const char* kPartialAssembliesFolderName = ".corvane;partial";

// What files made from chunks had made when they were cut (a cancel, a failure, a kill): each
// assembly's output gets a second link here as it begins, so its bytes outlive the output's
// removal; the file's next assembly cuts them as a seed and fetches only the chunks they lack.
// Each is named by the SHA-256 of its entry path. Nothing here is trusted: a seed's chunk is
// used only when its SHA-256 is the manifest's. One assembly a file at a time.
class PartialAssemblies {
  public:
    explicit PartialAssemblies(const std::filesystem::path& clientDir);

    // Where what the entry's last assembly made lies, when it lies anywhere.
    std::filesystem::path pathOf(const std::string& entryPath) const;
    // The assembly of the entry now writes the open file `output`: it replaces what an earlier
    // one made. A failure is logged, and the assembly goes on without.
    void keep(const std::string& entryPath, int output) const;
    // The entry's file is made: nothing of it stays here.
    void forget(const std::string& entryPath) const;
    // Only the entries of `entryPaths` keep theirs; the folder goes once it is empty.
    void keepOnly(const std::vector<std::string>& entryPaths) const;

  private:
    std::filesystem::path folder_;
};

}  // namespace corvane
