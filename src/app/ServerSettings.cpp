/*
 * Turns the settings file's lines into a server count and four names. The number of lines is
 * checked first, so the fixed indices 0 to 4 are in range.
 */
#include "app/ServerSettings.h"

#include <charconv>
#include <string_view>
#include <system_error>

namespace corvane {
namespace {

// Leading blanks, an optional sign and decimal digits, nothing after them.
std::optional<int> parseDecimal(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    // std::from_chars takes a minus but no plus, so the plus is stripped here, and "+-5" is
    // refused instead of being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    int value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<ServerSettingsFile> readServerSettings(const StringList& lines) {
    if (lines.count() != 5) {
        return std::nullopt;
    }
    ServerSettingsFile file;
    // A bad first line leaves only the count empty; the names are still returned.
    file.serverCount = parseDecimal(lines[0]);
    for (std::size_t server = 1; server <= 4; ++server) {
        file.names[server - 1] = lines[server];
    }
    return file;
}

}  // namespace corvane
