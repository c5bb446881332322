#include "patch/ClientPath.h"

#include <algorithm>

namespace corvane {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool staysInside(std::string_view entryPath) {
    if (entryPath.size() < 2 || !isSeparator(entryPath[0]) || isSeparator(entryPath[1])) {
        return false;
    }
    std::string_view component;
    std::size_t start = 1;
    while (true) {
        const auto end = std::find_if(entryPath.begin() + start, entryPath.end(), isSeparator);
        const auto length = static_cast<std::size_t>(end - (entryPath.begin() + start));
        component = entryPath.substr(start, length);
        if (component == "..") {
            return false;
        }
        if (end == entryPath.end()) {
            break;
        }
        start += length + 1;
    }
    return !component.empty() && component != ".";
}

}  // namespace

std::optional<std::filesystem::path> clientFilePath(const std::filesystem::path& clientDir,
                                                    std::string_view entryPath) {
    if (!staysInside(entryPath)) {
        return std::nullopt;
    }
    std::string local = clientDir.string();
    local.reserve(local.size() + entryPath.size());
    for (char c : entryPath) {
        local.push_back(c == '\\' ? '/' : c);
    }
    return std::filesystem::path(local);
}

std::string entryFileName(std::string_view entryPath) {
    const auto last = entryPath.find_last_of("\\/");
    return std::string(last == std::string_view::npos ? entryPath : entryPath.substr(last + 1));
}

}  // namespace corvane
