/*
 * Runs a command line through the shell with popen, reading the pipe to its end before pclose
 * waits for the exit status.
 */
#include "testkit/Command.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace corvane::testkit {

CommandResult runCommand(const std::string& commandLine) {
    std::FILE* pipe = ::popen(commandLine.c_str(), "r");
    // A null pipe means the shell was not started; an unknown command shows up as exit status 127
    // instead.
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + commandLine);
    }
    CommandResult result;
    std::array<char, 4096> block{};
    while (const std::size_t count = std::fread(block.data(), 1, block.size(), pipe)) {
        result.output.append(block.data(), count);
    }
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace corvane::testkit
