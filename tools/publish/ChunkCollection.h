#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace corvane {

struct CollectionResult {
    std::size_t releases = 0;  // whose manifests were read
    std::size_t kept = 0;      // chunks that one of them names
    std::size_t removed = 0;
    std::uint64_t bytesRemoved = 0;
};

// Removes from the chunk store of the distribution folder `root` every chunk that no release
// there names: not the live release of any server folder, nor a release kept beside it
// (`patchlist_N.releases/<number>/`), nor a plain server folder of an earlier publisher. A
// manifest that cannot be read stops the collection before anything is removed, since the
// chunks it names are unknown. Holds the store alone meanwhile (no publish runs). `dryRun`
// counts and removes nothing. Throws PublishError.
CollectionResult collectChunks(const std::filesystem::path& root, bool dryRun);

}  // namespace corvane
