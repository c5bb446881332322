#pragma once

#include <string>
#include <string_view>

// Text conversions the registry needs: its data is UTF-16LE, our strings are UTF-8.
namespace corvane::reg {

bool isValidUtf8(std::string_view text);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);
// False when the text holds an unpaired surrogate.
bool isValidUtf16(std::u16string_view utf16);
// A form of a key or value name in which names that differ only in letter case are equal:
// ASCII, Latin-1, Greek and Cyrillic letters are folded; other characters, and bytes that are
// not UTF-8, are kept as they are.
std::string foldCase(std::string_view name);

}  // namespace corvane::reg
