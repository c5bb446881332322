/*
 * Turns an entry path of a patch list into a path below the client folder, matching names that
 * differ only by case. The text of the path is judged first, without the disk. Then come the cheap
 * answers: a name the caller knows to be absent, the path as written, and its folder as written.
 * Only when these fail is the path walked component by component, asking the given lookup for each
 * name that does not exist as written.
 */
#include "patch/ClientPath.h"

#include <algorithm>

#include "platform/FileKit.h"
#include "support/CaseFold.h"

namespace corvane {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Judges the text alone: "\a\..\b" fails for its "..", "\\host\a" for its second separator, and
// "\a\" because its last component is empty. An empty or "." component in the middle is let
// through, as it does not leave the folder.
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

// The link itself is looked at, not its target, so a dangling link still holds its name. A failed
// look counts as not existing.
bool existsAsWritten(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

}  // namespace

// Directory order is arbitrary, so the smallest match is kept: with "DATA" and "Data" present,
// "data" gives "DATA". The byte comparison comes before the costlier case folding.
std::optional<std::string> caseVariantOnDisk(const std::string& folder, std::string_view name) {
    const UniqueDir dir(::opendir(folder.c_str()));
    if (!dir) {
        return std::nullopt;
    }
    const std::u32string key = caseFoldKey(name);
    std::optional<std::string> first;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view candidate = entry->d_name;
        if (candidate != "." && candidate != ".." && (!first || candidate < *first) &&
            caseFoldKey(candidate) == key) {
            first = std::string(candidate);
        }
    }
    return first;
}

std::optional<std::filesystem::path> clientFilePath(const std::filesystem::path& clientDir,
                                                    std::string_view entryPath) {
    return clientFilePath(clientDir, entryPath, caseVariantOnDisk);
}

std::optional<std::filesystem::path> clientFilePath(const std::filesystem::path& clientDir,
                                                    std::string_view entryPath,
                                                    const CaseVariantLookup& caseVariant,
                                                    const KnownAbsent& knownAbsent) {
    if (!staysInside(entryPath)) {
        return std::nullopt;
    }
    std::string local = clientDir.string();
    local.reserve(local.size() + entryPath.size());
    for (char c : entryPath) {
        local.push_back(c == '\\' ? '/' : c);
    }
    // The entry path begins with a separator, so a "/" is always found. "/c" with "\Data\a.txt"
    // gives "/c/Data/a.txt" and a name start of 8.
    const std::size_t nameStart = local.rfind('/') + 1;
    if (knownAbsent &&
        knownAbsent(local.substr(0, nameStart), std::string_view(local).substr(nameStart))) {
        return std::filesystem::path(local);
    }
    // The usual case in one look: the path exists as written, so every name in it is exact.
    if (existsAsWritten(local)) {
        return std::filesystem::path(local);
    }
    // The next most usual in two: a new file, or one named in another case, in a folder that
    // exists as written; only the file's own name is looked for.
    if (existsAsWritten(local.substr(0, nameStart))) {
        const std::string name = local.substr(nameStart);
        local.resize(nameStart);
        local += caseVariant(local, name).value_or(name);
        return std::filesystem::path(local);
    }
    local = clientDir.string() + "/";
    std::size_t start = 1;
    while (true) {
        const std::size_t end = entryPath.find_first_of("\\/", start);
        // On the last component `end` is npos, and substr stops at the end of the path.
        const std::string_view component = entryPath.substr(start, end - start);
        std::optional<std::string> existing;
        if (component.empty() || existsAsWritten(local + std::string(component))) {
            existing = std::string(component);
        } else {
            existing = caseVariant(local, component);
        }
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
    // `local` now ends in "/" after the last folder found, and `start` is at the first component
    // that exists in no case. With only "data" on disk, "\Data\New\a.txt" has reached "/c/data/"
    // and gains "New/a.txt".
    for (char c : entryPath.substr(start)) {
        local.push_back(c == '\\' ? '/' : c);
    }
    return std::filesystem::path(local);
}

// Without a separator the whole path is the name; after a trailing one it is empty.
std::string entryFileName(std::string_view entryPath) {
    const auto last = entryPath.find_last_of("\\/");
    return std::string(last == std::string_view::npos ? entryPath : entryPath.substr(last + 1));
}

}  // namespace corvane
