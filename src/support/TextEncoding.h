#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The text encodings the launcher meets: UTF-8 (its own strings) and code page 866 (the
// replacement scripts).
namespace corvane {

// The code point starting at `pos`, advancing `pos` past it. Nothing, with one byte skipped,
// for a sequence that is invalid, overlong or truncated, an encoded surrogate or a value past
// U+10FFFF.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos);
// Appends the UTF-8 form of a code point up to U+10FFFF.
void appendUtf8(std::string& out, char32_t codePoint);

// Converts UTF-8 text to code page 866 bytes. A character the code page lacks, and every byte
// that is not part of a valid UTF-8 sequence, becomes '?'.
std::string toCp866(std::string_view utf8);
// Whether toCp866 keeps every character: the text is valid UTF-8 and the code page has each one.
bool fitsCp866(std::string_view utf8);
// Converts code page 866 bytes to UTF-8; every byte has a character.
std::string fromCp866(std::string_view bytes);

}  // namespace corvane
