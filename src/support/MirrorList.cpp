/*
 * Turns mirror list text into a checked list of base addresses. parseMirrorList cuts the text into
 * words, isBaseAddress sorts them into accepted and rejected, and withMirrors, started from an
 * empty list, drops repeats and applies the cap.
 */
#include "support/MirrorList.h"

#include <algorithm>

namespace corvane {

namespace {

bool isBaseAddress(std::string_view word) {
    const bool printable = std::all_of(word.begin(), word.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
    std::string_view rest = word;
    if (rest.starts_with("https://")) {
        rest.remove_prefix(8);
    } else if (rest.starts_with("http://")) {
        rest.remove_prefix(7);
    } else {
        return false;
    }
    // A host before the first "/", and the address ends with one.
    return printable && !rest.empty() && rest.front() != '/' && rest.ends_with('/');
}

}  // namespace

MirrorList parseMirrorList(std::string_view text) {
    MirrorList list;
    std::vector<std::string> words;
    while (!text.empty()) {
        const std::size_t lineEnd = text.find('\n');
        std::string_view line = text.substr(0, lineEnd);
        text = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1);
        line = line.substr(0, line.find('#'));
        while (!line.empty()) {
            const std::size_t start = line.find_first_not_of(" \t\r\v\f");
            if (start == std::string_view::npos) {
                break;
            }
            line.remove_prefix(start);
            const std::size_t end = line.find_first_of(" \t\r\v\f");
            words.emplace_back(line.substr(0, end));
            line = end == std::string_view::npos ? std::string_view() : line.substr(end);
        }
    }
    std::vector<std::string> bases;
    for (std::string& word : words) {
        if (isBaseAddress(word)) {
            bases.push_back(std::move(word));
        } else {
            list.rejected.push_back(std::move(word));
        }
    }
    // Repeated addresses and those past the cap are dropped here and do not appear in rejected.
    list.bases = withMirrors({}, bases);
    return list;
}

std::vector<std::string> withMirrors(std::vector<std::string> bases,
                                     const std::vector<std::string>& more) {
    // The bases passed in are kept as they are, even if they repeat or already exceed the cap.
    for (const std::string& base : more) {
        if (bases.size() >= kMostMirrors) {
            break;
        }
        if (std::find(bases.begin(), bases.end(), base) == bases.end()) {
            bases.push_back(base);
        }
    }
    return bases;
}

}  // namespace corvane
