/*
 * Builds registry data from text or a number, low byte first, and reads text back. text ends its
 * data with a zero unit and textUpToZero stops at the first one, so valid text without inner zeros
 * comes back unchanged.
 */
#include "platform/Registry.h"
#include "platform/RegistryUnicode.h"

namespace corvane {

RegValue RegValue::text(const std::string& utf8, RegType type) {
    RegValue value;
    value.type = type;
    for (char16_t unit : reg::utf8ToUtf16(utf8)) {
        value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    // The closing zero is one 16-bit unit: "a" is stored as 61 00 00 00.
    value.data.push_back(0);
    value.data.push_back(0);
    return value;
}

RegValue RegValue::dword(std::uint32_t number) {
    RegValue value;
    value.type = RegType::Dword;
    for (int shift = 0; shift < 32; shift += 8) {
        // The cast keeps the lowest eight bits, so 10 becomes 0a 00 00 00.
        value.data.push_back(static_cast<std::uint8_t>(number >> shift));
    }
    return value;
}

std::string RegValue::textUpToZero() const {
    std::u16string units;
    // A trailing odd byte is not a whole character and is left out.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        units += unit;
    }
    return reg::utf16ToUtf8(units);
}

}  // namespace corvane
