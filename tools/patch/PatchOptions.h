#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ToolArguments.h"

namespace corvane {

// A command line the headless patcher does not understand; the message says what is wrong.
using PatchUsageError = UsageError;

// corvane-patch [--server N] [--dir DIR] [--full|--fast] [--language eng|ru] [--requests N]
//               [--limit-rate RATE] [--proxy URL] [--json]
// What is not given comes from the store the window uses.
struct PatchOptions {
    std::optional<int> server;               // 1 to 4
    std::optional<std::string> dir;          // the client folder
    std::optional<bool> criticalCheck;       // --fast: true, --full: false
    std::optional<int> language;             // 0 Russian, 1 English
    std::optional<int> requests;             // requests in flight together, 1 to 64
    std::optional<std::uint64_t> rateLimit;  // bytes per second; 0: no cap
    std::optional<std::string> proxy;        // empty: the environment's proxy variables
    bool json = false;
    bool help = false;
    bool version = false;
};

// `arguments` without the program name. Throws PatchUsageError.
PatchOptions parsePatchOptions(const std::vector<std::string>& arguments);

// The usage text, ending with a line break.
std::string patchUsage();

}  // namespace corvane
