#pragma once

#include <functional>
#include <string>

namespace corvane {

// Starts the program at `path` directly (no shell), with `workingDirectory` as its working
// directory, detached from the launcher. True when the process was created. A relative `path`
// is taken from the current directory; an empty `workingDirectory` keeps the current one.
bool startProgram(const std::string& path, const std::string& workingDirectory);

// Asks the desktop to open a file or an address (xdg-open), detached; the result is ignored.
void shellOpen(const std::string& target);

// Lets another component take some of shellOpen's targets (the self-update part runs its
// generated scripts through its own script host): a handler that returns true has taken the
// target and xdg-open is not asked. An empty handler removes it.
void setShellOpenHandler(std::function<bool(const std::string&)> handler);

}  // namespace corvane
