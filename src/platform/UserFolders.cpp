/*
 * Resolves base folders from the environment, with xdgFolder() falling back on homeFolder().
 */
#include "platform/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace corvane {

std::filesystem::path homeFolder() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/tmp";
}

std::filesystem::path xdgFolder(const char* variable, const std::filesystem::path& belowHome) {
    const char* value = std::getenv(variable);
    // An empty value is not absolute either, so it also leads to the folder below home.
    if (value != nullptr && std::filesystem::path(value).is_absolute()) {
        return value;
    }
    return homeFolder() / belowHome;
}

}  // namespace corvane
