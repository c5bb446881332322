/*
 * Locates the profile folder, builds paths in it, and replaces or unlocks files there or
 * elsewhere. Failures that matter surface as SelfUpdateFileError, which carries the path.
 */
#include "selfupdate/SelfUpdateFiles.h"

#include <cstdlib>

#include "platform/FileKit.h"

namespace corvane {

std::string profileFolder() {
    for (const char* name : {"USERPROFILE", "HOME"}) {
        // A variable that is set but empty still ends the search, and fileInFolder then refuses
        // the empty folder.
        if (const char* value = std::getenv(name); value != nullptr) {
            return value;
        }
    }
    return {};
}

std::filesystem::path fileInFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        throw SelfUpdateFileError(name, "no profile folder");
    }
    return std::filesystem::path(folder) / name;
}

void writeWholeFile(const std::filesystem::path& file, std::string_view bytes) {
    try {
        replaceWholeFile(file, bytes);
    } catch (const FileError& error) {
        throw SelfUpdateFileError(file, error.what());
    }
}

void clearReadOnly(const std::filesystem::path& file) {
    // Taking an error code keeps permissions from throwing.
    std::error_code ignored;
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
}

}  // namespace corvane
