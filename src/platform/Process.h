#pragma once

#include <string>

namespace corvane {

// Starts the program at `path` directly (no shell), with `workingDirectory` as its working
// directory, detached from the launcher. True when the process was created.
bool startProgram(const std::string& path, const std::string& workingDirectory);

// Asks the desktop to open a file or an address (xdg-open), detached; the result is ignored.
void shellOpen(const std::string& target);

}  // namespace corvane
