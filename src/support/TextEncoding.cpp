/*
 * Converts between UTF-8 and code page 866 one code point at a time. Text going to the code page
 * passes through decodeUtf8 and then encode, which searches the upperHalf table; text coming from
 * it indexes the same table and passes through appendUtf8. That one table serves both directions,
 * so the order of its entries is the mapping itself.
 */
#include "support/TextEncoding.h"

#include <array>
#include <cstdint>

namespace corvane {

namespace {

// The characters of bytes 0x80 to 0xFF; bytes below 0x80 are ASCII.
constexpr std::array<char32_t, 128> upperHalf = {
    // 0x80: А to Я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    // 0xA0: а to п
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F,
    // 0xB0: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0: р to я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F,
    // 0xF0: Ё ё Є є Ї ї Ў ў ° ∙ · √ № ¤ ■ and the no-break space
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x2116, 0x00A4, 0x25A0, 0x00A0};

constexpr char replacement = '?';

std::optional<char> encode(char32_t character) {
    if (character < 0x80) {
        return static_cast<char>(character);
    }
    // The position in the table gives the byte: U+0401 stands at index 0x70 and so becomes 0xF0.
    for (std::size_t i = 0; i < upperHalf.size(); ++i) {
        if (upperHalf[i] == character) {
            return static_cast<char>(0x80 + i);
        }
    }
    return std::nullopt;
}

}  // namespace

// Needs pos < text.size(), as the first byte is read unchecked. Every call moves pos by at least
// one, so loops over a text come to an end even on invalid input.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) {
        return lead;
    }
    // length counts the bytes after the lead, and smallest is the lowest code point that needs a
    // sequence this long.
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 1, codePoint = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2, codePoint = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    // pos is already past the lead and at most text.size(), so the subtraction cannot wrap.
    if (text.size() - pos < length) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if ((byte & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each following byte adds six bits: D0 90 gives 0x10, then (0x10 << 6) | 0x10 = 0x410.
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    // The comparison with smallest catches overlong forms: C0 80 decodes to 0, below 0x80.
    if (codePoint < smallest || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return std::nullopt;
    }
    // pos moves past the following bytes only on success. After a failure decoding resumes right
    // behind the lead, so in E2 41 the "A" is still read as a character.
    pos += length;
    return codePoint;
}

// The reverse of decodeUtf8: the lead byte takes the top bits and each later byte six more, so
// U+0410 becomes D0 90. The code point is not checked here.
void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

std::string toCp866(std::string_view utf8) {
    std::string result;
    result.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::optional<char32_t> character = decodeUtf8(utf8, pos);
        // A valid character the table lacks gives one '?' however many bytes it took, while
        // invalid bytes give one each.
        result += character ? encode(*character).value_or(replacement) : replacement;
    }
    return result;
}

// A '?' in the text itself passes, so searching toCp866's output for '?' would not give the same
// answer.
bool fitsCp866(std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::optional<char32_t> character = decodeUtf8(utf8, pos);
        if (!character || !encode(*character)) {
            return false;
        }
    }
    return true;
}

std::string fromCp866(std::string_view bytes) {
    std::string result;
    result.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The cast to unsigned char above keeps this index within 0 to 127 where char is signed.
        appendUtf8(result, byte < 0x80 ? char32_t{byte} : upperHalf[byte - 0x80]);
    }
    return result;
}

}  // namespace corvane
