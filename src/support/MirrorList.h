#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The host's own list of further base addresses that serve the same files.
inline constexpr const char* kMirrorListName = "mirrors.txt";
// More mirrors than this only lengthen the way to "Error, please try late again".
inline constexpr std::size_t kMostMirrors = 16;

struct MirrorList {
    std::vector<std::string> bases;     // in the order given, each once
    std::vector<std::string> rejected;  // the words that are no base address
};

// The base addresses that `text` names: words separated by white space, "#" beginning a
// comment to the end of its line. A base address is an http:// or https:// address with a host,
// ending with "/", of printable ASCII; a word that is none is rejected. Only the first
// kMostMirrors are kept.
MirrorList parseMirrorList(std::string_view text);

// `bases`, then those of `more` not among them, at most kMostMirrors in all.
std::vector<std::string> withMirrors(std::vector<std::string> bases,
                                     const std::vector<std::string>& more);

}  // namespace corvane
