// corvane-flaky-host: a loopback relay toward an HTTP host that adds latency, caps the rate and
// injects faults, for tests and benchmarks. See RelayOptions.cpp for the command line and
// ControlCommands.h for the control port.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "Relay.h"
#include "RelayOptions.h"

namespace {

corvane::flakyhost::Relay* running = nullptr;

void stopOnSignal(int) {
    running->stop();
}

// Written whole under a temporary name first, so that a script waiting for the file never
// reads half of it.
void writePortFile(const std::string& path, const std::string& line) {
    const std::string temporary = path + ".partial";
    {
        std::ofstream out(temporary);
        out << line;
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + temporary);
        }
    }
    std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane::flakyhost;
    RelayOptions options;
    try {
        options = parseOptions({argv + 1, argv + argc});
    } catch (const OptionError& error) {
        std::cerr << "corvane-flaky-host: " << error.what() << "\n" << kUsage;
        return 2;
    }
    try {
        Relay relay(options);
        const std::string ports =
            std::to_string(relay.port()) + " " + std::to_string(relay.controlPort()) + "\n";
        if (!options.portFile.empty()) {
            writePortFile(options.portFile, ports);
        }
        std::cout << ports << std::flush;

        running = &relay;
        struct sigaction action {};
        action.sa_handler = stopOnSignal;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
        ::signal(SIGPIPE, SIG_IGN);
        relay.run();
        ::signal(SIGTERM, SIG_IGN);
        ::signal(SIGINT, SIG_IGN);
        running = nullptr;
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "corvane-flaky-host: " << error.what() << "\n";
        return 1;
    }
}
