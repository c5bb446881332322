/*
 * Keeps the bytes of files under assembly reachable by name, by linking each open output into one
 * folder under the SHA-256 of its entry path. keep() puts the new link in place of the last one,
 * forget() removes one, and keepOnly() sweeps what is not listed and then the folder itself if it
 * is empty.
 */
#include "patch/PartialAssemblies.h"

#include <cerrno>
#include <cstring>
#include <set>

#include "platform/Ed25519.h"
#include "platform/FileKit.h"
#include "platform/Log.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPartialSuffix = ".part";

}  // namespace

PartialAssemblies::PartialAssemblies(const fs::path& clientDir)
    : folder_(clientDir / kPartialAssembliesFolderName) {}

fs::path PartialAssemblies::pathOf(const std::string& entryPath) const {
    // The path is hashed as it stands, so two spellings that differ in letter case get two files.
    return folder_ / (sha256Hex(entryPath) + kPartialSuffix);
}

void PartialAssemblies::keep(const std::string& entryPath, int output) const {
    std::error_code error;
    fs::create_directory(folder_, error);
    const fs::path partial = pathOf(entryPath);
    const fs::path linking = partial.string() + ".new";
    // A process that died between link and rename leaves this name behind, and a link cannot be
    // made over an existing one.
    fs::remove(linking, error);
    // Linked beside its name, then renamed over it: the last assembly's bytes stay until the
    // new link stands.
    if (!linkOpenFile(output, linking)) {
        logError("the bytes of " + entryPath +
                 " are not kept while it is made: " + std::strerror(errno));
        return;
    }
    fs::rename(linking, partial, error);
    if (error) {
        logError("the bytes of " + entryPath +
                 " are not kept while it is made: " + error.message());
        fs::remove(linking, error);
    }
}

void PartialAssemblies::forget(const std::string& entryPath) const {
    std::error_code ignored;
    fs::remove(pathOf(entryPath), ignored);
}

void PartialAssemblies::keepOnly(const std::vector<std::string>& entryPaths) const {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder_, error))) {
        return;
    }
    std::set<fs::path> kept;
    for (const std::string& entry : entryPaths) {
        kept.insert(pathOf(entry));
    }
    for (const fs::directory_entry& item : fs::directory_iterator(folder_, error)) {
        // Both sides are built from folder_, so whole paths compare equal. A leftover ".new" is
        // not in the set and goes too.
        if (!kept.contains(item.path())) {
            fs::remove_all(item.path(), error);
        }
    }
    if (fs::is_empty(folder_, error) && !error) {
        fs::remove(folder_, error);
    }
}

}  // namespace corvane
