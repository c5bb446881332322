#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "FaultRule.h"

namespace corvane::flakyhost {

// A command line or control line that does not parse; the message says which word.
class OptionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the relay does, as the command line gives it.
struct RelayOptions {
    std::string upstreamHost = "127.0.0.1";
    int upstreamPort = 0;
    // Added to every chunk in each direction.
    std::chrono::milliseconds delay{0};
    // Bytes per second toward the clients, shared by every connection; 0: no cap.
    std::uint64_t rateBytesPerSecond = 0;
    std::vector<FaultRule> rules{};
    // The bytes go through as they are, read as no HTTP (a TLS stream): delay and rate only.
    bool opaque = false;
    // Where to write "PORT CONTROL_PORT"; empty: standard output only.
    std::string portFile{};
};

// The relay's command line, without the program name. `--upstream HOST:PORT` is required.
RelayOptions parseOptions(const std::vector<std::string>& words);
// Rule options only (--cut-after, --reset-after, --stall-after, --503 and their modifiers).
std::vector<FaultRule> parseRules(const std::vector<std::string>& words);
// The words that parseRules turns back into `rules`.
std::vector<std::string> ruleWords(const std::vector<FaultRule>& rules);
// A decimal number of an option, or OptionError.
std::uint64_t parseNumber(const std::string& option, const std::string& text);
// Whitespace-separated words of one control line.
std::vector<std::string> splitWords(const std::string& line);

extern const char* const kUsage;

}  // namespace corvane::flakyhost
