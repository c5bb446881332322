/*
 * Cuts a patch list into its two entry lists and judges whether a fetched text is one at all.
 * cutPatchList finds its sections by fixed offsets and never looks at the first line, so the text
 * has to pass patchListFault first. That check reads the very first bytes, so a byte order mark
 * must already be gone.
 */
#include "patch/PatchList.h"

#include <string>

namespace corvane {

namespace {

// Control characters and blanks at either end are dropped; bytes of multi-byte characters
// are above the cut and stay.
std::string_view trimBelow33(std::string_view text) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed, and would
    // be trimmed.
    auto low = [](char c) { return static_cast<unsigned char>(c) < 33; };
    while (!text.empty() && low(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && low(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

PatchListCuts cutPatchList(std::string_view text) {
    const auto found = text.find(kNormalMarker);
    // 1-based position of the marker, 0 when there is none.
    const std::ptrdiff_t p =
        found == std::string_view::npos ? 0 : static_cast<std::ptrdiff_t>(found) + 1;
    const auto size = static_cast<std::ptrdiff_t>(text.size());

    PatchListCuts cuts;
    // With "A" as the only critical entry the marker is at p = 16: five characters from offset 10
    // trim to "A", and the normal text starts at offset 25. Signed arithmetic keeps this negative
    // when p is 0.
    const std::ptrdiff_t criticalLength = p - 11;
    if (criticalLength > 0) {
        cuts.critical.setText(
            trimBelow33(text.substr(10, static_cast<std::size_t>(criticalLength))));
    }
    const std::ptrdiff_t normalStart = p + 9;  // position p + 10, 0-based
    const std::string_view normalText =
        normalStart < size ? trimBelow33(text.substr(static_cast<std::size_t>(normalStart)))
                           : std::string_view();
    // Trimming took the last line break and none is added here, so text() has to end the last
    // critical line itself.
    cuts.normal.setText(cuts.critical.text() + std::string(normalText));
    return cuts;
}

std::string_view withoutByteOrderMark(std::string_view text) {
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    return text;
}

bool beginsWithCriticalMarker(std::string_view text) {
    return text.starts_with(kCriticalMarker);
}

std::optional<std::size_t> firstNulByte(std::string_view text) {
    const std::size_t at = text.find('\0');
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return at;
}

std::optional<std::string> patchListFault(std::string_view text) {
    if (!beginsWithCriticalMarker(text)) {
        return "does not begin with [CRITICAL]";
    }
    if (const std::optional<std::size_t> nul = firstNulByte(text)) {
        return "holds a NUL byte at offset " + std::to_string(*nul);
    }
    return std::nullopt;
}

}  // namespace corvane
