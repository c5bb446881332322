#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Converts UTF-8 text to code page 866 bytes. A character the code page lacks, and every byte
// that is not part of a valid UTF-8 sequence, becomes '?'.
std::string toCp866(std::string_view utf8);

}  // namespace corvane
