#include "support/CaseFold.h"

#include <optional>

#include "support/TextEncoding.h"

namespace corvane {

namespace {

// A key past the last code point, one for each byte that is not UTF-8.
constexpr char32_t kRawByteKey = 0x110000;

char32_t foldLetter(char32_t c) {
    const bool asciiUpper = c >= U'A' && c <= U'Z';
    const bool latin1Upper = c >= 0xC0 && c <= 0xDE && c != 0xD7;
    const bool greekUpper = c >= 0x391 && c <= 0x3A9 && c != 0x3A2;
    const bool cyrillicUpper = c >= 0x410 && c <= 0x42F;
    if (asciiUpper || latin1Upper || greekUpper || cyrillicUpper) {
        return c + 0x20;
    }
    // Ѐ to Џ, Ё among them.
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    return c;
}

}  // namespace

std::u32string caseFoldKey(std::string_view name) {
    std::u32string key;
    key.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t start = pos;
        const std::optional<char32_t> c = decodeUtf8(name, pos);
        key.push_back(c ? foldLetter(*c) : kRawByteKey + static_cast<unsigned char>(name[start]));
    }
    return key;
}

}  // namespace corvane
