#pragma once

#include <string>

namespace corvane::testkit {

struct CommandResult {
    int status = -1;  // the exit status, -1 when the command did not exit normally
    std::string output;
};

// Runs a shell command line and collects what it writes to its standard output.
CommandResult runCommand(const std::string& commandLine);

}  // namespace corvane::testkit
