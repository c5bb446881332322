#pragma once

#include <string>

#include "support/StringList.h"

namespace corvane {

// Splits a patch list entry "path;digest" at its first ";" into a list of exactly two
// strings. Further ";" stay in the second string; a line without ";" gives an empty first
// string and the whole line as the second.
StringList separateLine(const std::string& line);

}  // namespace corvane
