#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Texts from outside (file names of a patch list) reach a terminal or a script: these keep
// them from steering either.

// A JSON string literal, quotes included: control characters escaped, bytes that are not
// UTF-8 replaced by U+FFFD, so every line stays valid JSON.
std::string jsonString(std::string_view text);

// The text with control characters (escape sequences among them) shown as '?'.
std::string terminalSafe(std::string_view text);

}  // namespace corvane
