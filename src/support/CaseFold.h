#pragma once

#include <string>
#include <string_view>

namespace corvane {

// A key under which names that differ only in letter case are equal, the way the system the
// names come from compares them (its registry and its file system alike): ASCII, Latin-1, Greek
// and Cyrillic capitals are folded to small letters, other characters are kept, and each byte
// that is not part of a UTF-8 sequence stands for itself, apart from every character.
std::u32string caseFoldKey(std::string_view name);

}  // namespace corvane
