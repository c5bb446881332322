/*
 * Turns text settings for a rate cap and a proxy into checked values, and such values back into
 * text for display or storage. Both parsers trim blanks first and return nullopt for what they
 * refuse, which keeps a refusal apart from a blank proxy, accepted as an empty string. An accepted
 * proxy URL is put together again from its checked parts, with the scheme in lower case and one
 * trailing slash dropped.
 */
#include "platform/NetworkOptions.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace corvane {

namespace {

// Far above any link; keeps the arithmetic of the bucket exact.
constexpr double kLargestRate = 1e12;

// The casts to unsigned char here and in the helpers below are required: the ctype functions are
// undefined for negative values, which a plain char can hold.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool isHostName(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    // A bracketed address is checked by its characters alone, not its structure: "[::1]" passes,
    // "[]" is too short, and a zone such as "%eth0" is refused for its percent sign.
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') {
            return false;
        }
        for (char c : host.substr(1, host.size() - 2)) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
                return false;
            }
        }
        return true;
    }
    for (char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') {
            return false;
        }
    }
    return true;
}

bool isPort(std::string_view port) {
    // Five digits at most keep strtol far from overflow; the range test then refuses 0 and 65536.
    if (port.empty() || port.size() > 5) {
        return false;
    }
    for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    const long number = std::strtol(std::string(port).c_str(), nullptr, 10);
    return number >= 1 && number <= 65535;
}

// A user name and password as libcurl takes them: percent-encoded, no blanks, no "/".
bool isUserInfo(std::string_view userInfo) {
    if (userInfo.empty()) {
        return false;
    }
    for (char c : userInfo) {
        if (std::isspace(static_cast<unsigned char>(c)) ||
            std::iscntrl(static_cast<unsigned char>(c)) || c == '/' || c == '@') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::uint64_t> parseRateLimit(const std::string& text) {
    std::string_view rest = trimmed(text);
    std::size_t digits = 0;
    bool point = false;
    // Takes digits and at most one point, so strtod later meets no sign, exponent or hex form.
    // "1.5M" stops at the M and gives 1.5 * 1048576 = 1572864; "1e5" leaves "e5", which is refused
    // as a leftover.
    while (digits < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[digits])) ||
                                    (!point && rest[digits] == '.'))) {
        point = point || rest[digits] == '.';
        ++digits;
    }
    const std::string number(rest.substr(0, digits));
    if (number.empty() || number == ".") {
        return std::nullopt;
    }
    rest.remove_prefix(digits);
    double scale = 1;
    if (!rest.empty()) {
        switch (std::tolower(static_cast<unsigned char>(rest.front()))) {
            case 'k':
                scale = 1024;
                rest.remove_prefix(1);
                break;
            case 'm':
                scale = 1024.0 * 1024;
                rest.remove_prefix(1);
                break;
            case 'g':
                scale = 1024.0 * 1024 * 1024;
                rest.remove_prefix(1);
                break;
            default:
                break;
        }
    }
    // The byte letter is optional with or without a unit, so "500K", "500kb" and "512000b" all
    // mean 512000.
    if (rest == "b" || rest == "B") {
        rest.remove_prefix(1);
    }
    if (!rest.empty()) {
        return std::nullopt;
    }
    const double bytes = std::strtod(number.c_str(), nullptr) * scale;
    // This must come before the cast below, since converting a double too large for the integer
    // type is undefined.
    if (!std::isfinite(bytes) || bytes > kLargestRate) {
        return std::nullopt;
    }
    // "0.5" rounds up to 1, "0.4" rounds to 0 and is refused below, while a plain "0" is accepted
    // as 0.
    const double rounded = std::round(bytes);
    // A cap that rounds to no bytes at all is not what was asked for.
    if (rounded == 0 && bytes != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(rounded);
}

std::string rateLimitText(std::uint64_t bytesPerSecond) {
    constexpr std::pair<std::uint64_t, const char*> units[] = {
        {1024ULL * 1024 * 1024, "G"}, {1024ULL * 1024, "M"}, {1024ULL, "K"}};
    // Goes from the largest unit down and takes the first that divides evenly, so nothing is lost:
    // 1572864 is not a whole number of M and becomes "1536K". Zero would divide by every unit, so
    // it is kept out and prints as "0".
    for (const auto& [unit, suffix] : units) {
        if (bytesPerSecond != 0 && bytesPerSecond % unit == 0) {
            return std::to_string(bytesPerSecond / unit) + suffix;
        }
    }
    return std::to_string(bytesPerSecond);
}

std::optional<std::string> parseProxyUrl(const std::string& text, bool allowCredentials) {
    const std::string_view url = trimmed(text);
    if (url.empty()) {
        return std::string();
    }
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string scheme = lowered(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h") {
        return std::nullopt;
    }
    std::string_view authority = url.substr(schemeEnd + 3);
    if (authority.ends_with('/')) {
        authority.remove_suffix(1);
    }
    std::string_view userInfo;
    // Splits at the last "@"; an earlier one stays in the user part, where isUserInfo refuses it.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        userInfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        if (!allowCredentials || !isUserInfo(userInfo)) {
            return std::nullopt;
        }
    }
    std::string_view host = authority;
    const std::size_t colon = authority.rfind(':');
    const std::size_t bracket = authority.rfind(']');
    // A colon starts a port only when it comes after the closing bracket: "[::1]:8080" splits into
    // "[::1]" and "8080", while the colons inside "[::1]" alone are left to the host check. A path
    // fails here or at the host check, as "/" is allowed in neither.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        if (!isPort(authority.substr(colon + 1))) {
            return std::nullopt;
        }
    }
    if (!isHostName(host)) {
        return std::nullopt;
    }
    // `authority` still carries the port, because only `host` was shortened above.
    return scheme + "://" + (userInfo.empty() ? "" : std::string(userInfo) + "@") +
           std::string(authority);
}

std::string proxyWithoutCredentials(const std::string& proxy) {
    const std::size_t schemeEnd = proxy.find("://");
    const std::size_t at = proxy.rfind('@');
    if (schemeEnd == std::string::npos || at == std::string::npos || at < schemeEnd) {
        return proxy;
    }
    return proxy.substr(0, schemeEnd + 3) + proxy.substr(at + 1);
}

}  // namespace corvane
