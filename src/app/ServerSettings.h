#pragma once

#include <array>
#include <optional>
#include <string>

#include "support/StringList.h"

namespace corvane {

// What the server settings file announces, read from its lines: a count of servers on the
// first line and the names of servers 1 to 4 on the next four.
struct ServerSettingsFile {
    // Nothing when the first line is not a decimal number (leading blanks and a sign allowed).
    std::optional<int> serverCount;
    std::array<std::string, 4> names;
};

// Nothing unless the file holds exactly five lines.
std::optional<ServerSettingsFile> readServerSettings(const StringList& lines);

}  // namespace corvane
