#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/StringList.h"

namespace corvane {

// The marker lines of a patch list: its first line, and the line between its two sections.
inline constexpr std::string_view kCriticalMarker = "[CRITICAL]";
inline constexpr std::string_view kNormalMarker = "[NORMAL]";

// The two entry lists cut from a patch list.
struct PatchListCuts {
    StringList critical;  // ListWithCriticalF: the fast check
    StringList normal;    // ListWithNormalF: the critical entries, then the normal ones
};

// Cuts the normalised patch list text (every line followed by CR LF). The critical section
// starts at the 11th character, after a ten-character marker line whose characters are not
// examined, and ends before the first "[NORMAL]"; the normal section starts ten characters
// after that marker's first character, past "[NORMAL]" and its line break. Without "[NORMAL]"
// the critical list is empty and the normal text starts at the 10th character.
PatchListCuts cutPatchList(std::string_view text);

// The fetched text without a leading UTF-8 byte order mark.
std::string_view withoutByteOrderMark(std::string_view text);

// Whether the text is a patch list at all: it begins with the critical-section marker
// "[CRITICAL]". An HTML page, an empty body or a text with another first line is not one.
bool beginsWithCriticalMarker(std::string_view text);

// A fetched patch list whose text is something else (a page, an empty body, zeros).
class NotAPatchList : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where the first NUL byte of the text lies, if it holds one. A host that crashed while writing
// a list leaves blocks of zeros in it, and the entries around them are not what was published:
// a list holding a NUL byte anywhere is refused whole.
std::optional<std::size_t> firstNulByte(std::string_view text);

// Why the text (without its byte order mark) is not a patch list at all, or nothing when it is
// one: it must begin with "[CRITICAL]" and hold no NUL byte. Nothing else about its lines is
// judged here; the lines that cutting and checking skip stay skipped.
std::optional<std::string> patchListFault(std::string_view text);

}  // namespace corvane
