// corvane-publish CLIENT_DIR OUT_DIR [--critical RELPATH]...
// Publishes a client tree as a server folder of the distribution host.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "publish/Publish.h"

namespace {

int usage() {
    std::cerr << "usage: corvane-publish CLIENT_DIR OUT_DIR [--critical RELPATH]...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    std::vector<std::string> critical;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--critical") {
            if (++i == argc) {
                return usage();
            }
            critical.emplace_back(argv[i]);
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2) {
        return usage();
    }
    try {
        const std::filesystem::path clientDir = positional[0];
        if (!std::filesystem::is_directory(clientDir)) {
            std::cerr << "corvane-publish: not a folder: " << clientDir.string() << "\n";
            return 1;
        }
        const std::filesystem::path outDir = positional[1];
        std::filesystem::create_directories(outDir);
        const std::size_t count = corvane::publishClientTree(clientDir, outDir, critical);
        std::cout << "published " << count << " files to " << outDir.string() << "\n";
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "corvane-publish: " << failure.what() << "\n";
        return 1;
    }
}
