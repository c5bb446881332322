#include "patch/ClientPath.h"

#include <dirent.h>

#include <algorithm>
#include <memory>

#include "support/TextEncoding.h"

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

// Simple case folding for the scripts the operator's names use: Latin, Latin-1 and Cyrillic.
char32_t foldCase(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x410 && c <= 0x42F)) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    return c;
}

// Equal ignoring case; bytes that are not UTF-8 must match exactly.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const std::size_t startA = i;
        const std::size_t startB = j;
        const std::optional<char32_t> ca = decodeUtf8(a, i);
        const std::optional<char32_t> cb = decodeUtf8(b, j);
        if (ca && cb ? foldCase(*ca) != foldCase(*cb) : a[startA] != b[startB]) {
            return false;
        }
    }
    return i == a.size() && j == b.size();
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// The name in `folder` that `name` stands for: itself when it exists, otherwise the first
// name in byte order that differs from it only by case. Nothing when there is none.
std::optional<std::string> existingName(const std::string& folder, std::string_view name) {
    std::error_code ignored;
    if (std::filesystem::exists(
            std::filesystem::symlink_status(folder + std::string(name), ignored))) {
        return std::string(name);
    }
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) {
        return std::nullopt;
    }
    std::optional<std::string> first;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view candidate = entry->d_name;
        if (candidate != "." && candidate != ".." && equalIgnoringCase(candidate, name) &&
            (!first || candidate < *first)) {
            first = std::string(candidate);
        }
    }
    return first;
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
    // The usual case in one look: the path exists as written, so every name in it is exact.
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::symlink_status(local, ignored))) {
        return std::filesystem::path(local);
    }
    local = clientDir.string() + "/";
    std::size_t start = 1;
    while (true) {
        const std::size_t end = entryPath.find_first_of("\\/", start);
        const std::string_view component = entryPath.substr(start, end - start);
        const std::optional<std::string> existing =
            component.empty() ? std::string() : existingName(local, component);
        if (!existing) {
            break;
        }
        local += *existing;
        if (end == std::string_view::npos) {
            return std::filesystem::path(local);
        }
        local += '/';
        start = end + 1;
    }
    for (char c : entryPath.substr(start)) {
        local.push_back(c == '\\' ? '/' : c);
    }
    return std::filesystem::path(local);
}

std::string entryFileName(std::string_view entryPath) {
    const auto last = entryPath.find_last_of("\\/");
    return std::string(last == std::string_view::npos ? entryPath : entryPath.substr(last + 1));
}

}  // namespace corvane
