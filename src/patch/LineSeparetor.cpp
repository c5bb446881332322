/*
 * Cuts a line once: "a;b;c" gives "a" and "b;c", "a;" gives "a" and "", "abc" gives "" and "abc".
 */
#include "patch/LineSeparetor.h"

namespace corvane {

StringList separateLine(const std::string& line) {
    StringList parts;
    const auto separator = line.find(';');
    if (separator == std::string::npos) {
        parts.add(std::string());
        parts.add(line);
    } else {
        parts.add(line.substr(0, separator));
        parts.add(line.substr(separator + 1));
    }
    return parts;
}

}  // namespace corvane
