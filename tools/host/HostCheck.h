#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

// One problem of a host folder, with the path it is about (relative to the folder checked).
struct HostFinding {
    bool error = true;  // false: a warning
    std::string path;
    std::string message;
};

struct HostCheckOptions {
    // Empty: the launcher file is only checked for a trailer, and of the lists' signatures only
    // when they expire.
    std::string publisherKeyHex;
    bool deep = false;    // decode every archive and compare its MD5
    std::string exeName;  // the launcher file's name on the host
    std::chrono::sys_seconds now =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
};

// Reads a distribution host folder as the launcher will and reports what it would trip on:
// Settings.txt, Version.txt, the launcher file, each server folder in use, the custom lists and
// the news pages; with a publisher key, the signature beside each list too.
std::vector<HostFinding> checkHost(const std::filesystem::path& root,
                                   const HostCheckOptions& options);

// The same for one server folder: its patch list as the launcher cuts it, and the archive of
// every entry. `shownAs` prefixes the paths of the findings.
std::vector<HostFinding> checkServerFolder(const std::filesystem::path& folder,
                                           const std::string& shownAs, bool deep);

// "error: PATH: message" / "warning: PATH: message".
std::string findingText(const HostFinding& finding);

}  // namespace corvane
