/*
 * Keeps serials as decimal text, because the store's integer calls carry an int and a serial has
 * 64 bits.
 */
#include "settings/StoredSerials.h"

#include <charconv>

#include "platform/Log.h"

namespace corvane {

std::uint64_t StoredSerials::highestAcceptedSerial(const std::string& name) {
    const std::string text = store_.ReadString(kSection, name, "0");
    std::uint64_t serial = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), serial);
    // A text such as "12x" parses as 12 without an error, so the end must be checked too.
    if (error != std::errc() || end != text.data() + text.size()) {
        logError("the accepted serial of " + name + " is not a number: " + text);
        return 0;
    }
    return serial;
}

void StoredSerials::acceptSerial(const std::string& name, std::uint64_t serial) {
    store_.WriteString(kSection, name, std::to_string(serial));
}

}  // namespace corvane
