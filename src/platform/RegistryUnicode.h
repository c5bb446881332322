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

}  // namespace corvane::reg
