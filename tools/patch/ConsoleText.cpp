/*
 * Rewrites text for output in one pass over its bytes, either as a quoted JSON literal or as a
 * plain terminal line.
 */
#include "tools/patch/ConsoleText.h"

#include <cstdio>

#include "support/TextEncoding.h"

namespace corvane {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        // Unsigned, so that bytes from 0x80 up are not negative and mistaken for control
        // characters below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            const std::size_t start = i;
            // decodeUtf8 must move i forward even when it fails, since the continue skips the ++i.
            // Valid sequences are copied unchanged.
            if (decodeUtf8(text, i)) {
                out.append(text.substr(start, i - start));
            } else {
                out += "\xEF\xBF\xBD";
            }
            continue;
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string terminalSafe(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Tabs and newlines are replaced too; bytes from 0x80 up stay, which keeps UTF-8 letters
        // whole.
        if (byte < 0x20 || byte == 0x7F) {
            c = '?';
        }
    }
    return out;
}

}  // namespace corvane
