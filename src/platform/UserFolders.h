#pragma once

#include <filesystem>

namespace corvane {

// The player's home folder: $HOME, else the user database's, else /tmp.
std::filesystem::path homeFolder();

// An XDG base folder: the variable's value when it is an absolute path (a relative one is
// invalid by the XDG rules and ignored), else `belowHome` in the home folder.
std::filesystem::path xdgFolder(const char* variable, const std::filesystem::path& belowHome);

}  // namespace corvane
