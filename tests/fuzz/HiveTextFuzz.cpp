// Any bytes as the hive file: what parses is written back as text that parses to the same
// hive, so the launcher's own writes never make a hive it cannot read.
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "platform/RegistryText.h"

using corvane::fuzz::check;

namespace {

std::optional<corvane::HiveKey> readHive(std::string_view bytes) {
    try {
        return corvane::parseHive(corvane::decodeHiveBytes(bytes));
    } catch (const corvane::HiveFormatError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::optional<corvane::HiveKey> hive = readHive(corvane::fuzz::bytesOf(data, size));
    if (!hive) {
        return 0;
    }
    const std::string written = corvane::formatHive(*hive);
    const std::optional<corvane::HiveKey> again = readHive(written);
    check(again.has_value(), "a written hive reads back");
    check(corvane::formatHive(*again) == written, "a written hive reads back unchanged");
    return 0;
}
