#pragma once

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace corvane {

// A path in a message: one that no file system takes (tens of thousands of characters) is cut
// to its start and end, so that the message stays one readable line.
inline std::string shownPath(const std::filesystem::path& path) {
    constexpr std::size_t kShown = 120;
    const std::string text = path.string();
    if (text.size() <= 2 * kShown) {
        return text;
    }
    return text.substr(0, kShown) + "[... " + std::to_string(text.size() - 2 * kShown) +
           " characters ...]" + text.substr(text.size() - kShown);
}

// Runs a tool's whole work. A file system error that nothing nearer handled (a path too long
// for the system, a folder that cannot be read) ends the tool with one line on stderr and exit
// status 1 instead of an abort.
template <typename Work>
int runTool(const char* tool, Work work) {
    try {
        return work();
    } catch (const std::filesystem::filesystem_error& error) {
        std::cerr << tool << ": " << error.code().message();
        for (const std::filesystem::path& path : {error.path1(), error.path2()}) {
            if (!path.empty()) {
                std::cerr << ": " << shownPath(path);
            }
        }
        std::cerr << '\n';
        return 1;
    }
}

}  // namespace corvane
