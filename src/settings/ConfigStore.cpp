#include "settings/ConfigStore.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <optional>
#include <string_view>

namespace corvane {
namespace {

// The whole text as a 32-bit signed integer: leading blanks, an optional sign, then decimal
// digits or hexadecimal ones after "$", "x" or "0x"; nothing may follow the digits.
std::optional<int> parseInteger(std::string_view text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) {
        return std::nullopt;
    }
    const bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') {
        ++i;
    }
    std::string_view digits = text.substr(i);
    int base = 10;
    if (digits.starts_with('$') || digits.starts_with('x') || digits.starts_with('X')) {
        base = 16, digits.remove_prefix(1);
    } else if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16, digits.remove_prefix(2);
    }
    // Unsigned, so that a second sign is refused; 2^31 still fits for the most negative number.
    std::uint32_t magnitude = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, magnitude, base);
    constexpr std::uint32_t kLimit = std::uint32_t{1} << 31;
    if (digits.empty() || stop != end || error != std::errc() ||
        magnitude > (negative ? kLimit : kLimit - 1)) {
        return std::nullopt;
    }
    return negative ? static_cast<int>(-static_cast<std::int64_t>(magnitude))
                    : static_cast<int>(magnitude);
}

std::string sectionKey(const std::string& settingsKey, const std::string& section) {
    return settingsKey + '\\' + section;
}

// The value's text, or nothing when the section or the value is missing. A hive that cannot
// be read counts as a section that cannot be opened: the reader gets its default.
std::optional<std::string> readText(const Registry& registry, const std::string& key,
                                    const std::string& ident) {
    std::optional<RegValue> value;
    try {
        value = registry.queryValue(key, ident);
    } catch (const RegistryError& error) {
        std::cerr << "corvane: the settings cannot be read: " << error.what() << '\n';
    }
    if (!value) {
        return std::nullopt;
    }
    if (value->data.empty()) {
        return std::string();
    }
    if (value->type != RegType::Sz && value->type != RegType::ExpandSz) {
        throw StoreError("Invalid data type for '" + ident + "'");
    }
    return value->textUpToZero();
}

// Whether the key exists, for the text of a write that failed; a hive that cannot be read
// counts as one without it.
bool keyExistsNow(const Registry& registry, const std::string& key) {
    try {
        return registry.keyExists(key);
    } catch (const RegistryError& error) {
        std::cerr << "corvane: the settings cannot be read: " << error.what() << '\n';
        return false;
    }
}

}  // namespace

ConfigStore::ConfigStore(Registry& registry, std::string settingsKey)
    : registry_(registry), settingsKey_(std::move(settingsKey)) {
    // Reads still work (giving the defaults) without the key, and each write creates the key
    // again, so a store that cannot create it now goes on.
    try {
        registry_.createKey(settingsKey_);
    } catch (const RegistryError& error) {
        std::cerr << "corvane: the settings key cannot be created: " << error.what() << '\n';
    }
}

std::string ConfigStore::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& defaultValue) {
    const std::lock_guard guard(lock_);
    // A missing section or value gives the default; when the default is empty that is the
    // empty text too.
    return readText(registry_, sectionKey(settingsKey_, section), ident).value_or(defaultValue);
}

int ConfigStore::ReadInteger(const std::string& section, const std::string& ident,
                             int defaultValue) {
    const std::lock_guard guard(lock_);
    const auto text = readText(registry_, sectionKey(settingsKey_, section), ident);
    return text ? parseInteger(*text).value_or(defaultValue) : defaultValue;
}

void ConfigStore::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
    const std::lock_guard guard(lock_);
    const std::string key = sectionKey(settingsKey_, section);
    // One read of the hive for both steps: the patch worker stamps the store after every
    // transfer. The error names the step that could not be done.
    std::optional<bool> keyExisted;
    try {
        registry_.storeValue(key, ident, RegValue::text(value), keyExisted);
    } catch (const RegistryError&) {
        if (!keyExisted) {
            keyExisted = keyExistsNow(registry_, key);
        }
        std::throw_with_nested(StoreError(*keyExisted ? "Failed to set data for '" + ident + "'"
                                                      : "Failed to create key " + section));
    }
}

void ConfigStore::WriteInteger(const std::string& section, const std::string& ident, int value) {
    WriteString(section, ident, std::to_string(value));
}

}  // namespace corvane
