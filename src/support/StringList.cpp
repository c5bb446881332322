/*
 * Splits text into lines and joins them again with CR LF, so a round trip evens out the line
 * breaks: "a\nb" comes back as "a\r\nb\r\n".
 */
#include "support/StringList.h"

namespace corvane {

void StringList::setText(std::string_view text) {
    lines_.clear();
    text = text.substr(0, text.find('\0'));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find_first_of("\r\n", start);
        if (stop == std::string_view::npos) {
            lines_.emplace_back(text.substr(start));
            return;
        }
        lines_.emplace_back(text.substr(start, stop - start));
        start = stop + 1;
        // Skips the LF of a CR LF pair, which would otherwise count as a second break and add an
        // empty line.
        if (text[stop] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
}

std::string StringList::text() const {
    std::string result;
    for (const std::string& line : lines_) {
        result += line;
        result += "\r\n";
    }
    return result;
}

}  // namespace corvane
