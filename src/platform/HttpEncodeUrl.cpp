/*
 * Turns an address as written into one that can be sent, in a single pass over its bytes that
 * copies, replaces or percent-encodes each. An existing escape is kept, so encoding a second time
 * changes nothing.
 */
#include "platform/Http.h"

#include <cctype>

namespace corvane {

namespace {

bool isHexDigit(char c) {
    // isxdigit is undefined for negative values, which a plain char above 0x7F may be.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// A "%" that already starts an escape stays; a lone one would change what the server reads.
bool startsEscape(const std::string& url, std::size_t at) {
    return at + 2 < url.size() && isHexDigit(url[at + 1]) && isHexDigit(url[at + 2]);
}

bool needsEscape(unsigned char c) {
    return c <= 0x20 || c >= 0x7F;
}

}  // namespace

std::string Http::encodeUrl(const std::string& url) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(url.size());
    bool inPath = true;
    for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '?' || c == '#') {
            // Never set back: in "a\b?c\d" only the first backslash becomes a slash.
            inPath = false;
        }
        if (c == '\\' && inPath) {
            encoded += '/';
        } else if (needsEscape(byte) || (c == '%' && !startsEscape(url, i))) {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

}  // namespace corvane
