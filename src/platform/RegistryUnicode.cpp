/*
 * Checks and converts UTF-8 and UTF-16 one code point at a time. The converters replace what they
 * cannot decode instead of failing, so a caller that must keep text exact checks it first.
 * Checking and converting UTF-16 share decodeUtf16 and so agree on what is malformed.
 */
#include "platform/RegistryUnicode.h"

#include <optional>

#include "support/TextEncoding.h"

namespace corvane::reg {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The code point starting at `pos`, advancing `pos`; nothing for an unpaired surrogate.
std::optional<char32_t> decodeUtf16(std::u16string_view text, std::size_t& pos) {
    const char16_t unit = text[pos++];
    if (isHighSurrogate(unit)) {
        if (pos < text.size() && isLowSurrogate(text[pos])) {
            const char16_t low = text[pos++];
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            return 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (low - 0xDC00);
        }
        // Just the high unit has been passed, so the unit after it is decoded in its own right and
        // not lost.
        return std::nullopt;
    }
    if (isLowSurrogate(unit)) {
        return std::nullopt;
    }
    return unit;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        // Bytes below 0x80 stand for themselves; the rest go to decodeUtf8, which moves `pos`.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
        } else if (!decodeUtf8(text, pos)) {
            return false;
        }
    }
    return true;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
            out += static_cast<char16_t>(utf8[pos++]);
            continue;
        }
        const char32_t c = decodeUtf8(utf8, pos).value_or(kReplacement);
        if (c >= 0x10000) {
            // The reverse of decodeUtf16: 0x1F600 less 0x10000 is 0xF600, whose upper bits give
            // D83D and lower ten bits DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t pos = 0; pos < utf16.size();) {
        appendUtf8(out, decodeUtf16(utf16, pos).value_or(kReplacement));
    }
    return out;
}

bool isValidUtf16(std::u16string_view utf16) {
    for (std::size_t pos = 0; pos < utf16.size();) {
        if (!decodeUtf16(utf16, pos)) {
            return false;
        }
    }
    return true;
}

}  // namespace corvane::reg
