/*
 * Copies an entry path in a single pass, so the "%" of an inserted escape is not encoded again:
 * "50%#1.dat" becomes "50%25%231.dat".
 */
#include "patch/RequestName.h"

namespace corvane {

std::string requestName(std::string_view entryPath) {
    std::string name;
    name.reserve(entryPath.size());
    for (char c : entryPath) {
        switch (c) {
            case '%':
                name += "%25";
                break;
            case '#':
                name += "%23";
                break;
            case '?':
                name += "%3F";
                break;
            default:
                name += c;
        }
    }
    return name;
}

}  // namespace corvane
