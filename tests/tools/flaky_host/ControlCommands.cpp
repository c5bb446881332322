/*
 * Splits a control line into words, lets the first one choose a call on the relay, and turns the
 * result or an OptionError into the single reply line.
 */
#include "ControlCommands.h"

#include "Relay.h"
#include "RelayOptions.h"

namespace corvane::flakyhost {

namespace {

// Expects the verb itself in words[0], so "delay 50" is two words; the verb also names the command
// in the error.
std::uint64_t onlyNumber(const std::vector<std::string>& words) {
    if (words.size() != 2) {
        throw OptionError(words[0] + ": needs one number");
    }
    return parseNumber(words[0], words[1]);
}

}  // namespace

std::string answerControlLine(Relay& relay, const std::string& line) {
    const std::vector<std::string> words = splitWords(line);
    if (words.empty()) {
        return "error: empty line";
    }
    try {
        const std::string& verb = words[0];
        if (verb == "rules") {
            // Parsing finishes before setRules is called, so a rule that fails to parse leaves the
            // rules in force untouched.
            relay.setRules(parseRules({words.begin() + 1, words.end()}));
        } else if (verb == "delay") {
            relay.setDelay(std::chrono::milliseconds(onlyNumber(words)));
        } else if (verb == "rate") {
            relay.setRate(onlyNumber(words));
        } else if (verb == "stats") {
            const RelayStats stats = relay.stats();
            return "connections " + std::to_string(stats.connections) + " requests " +
                   std::to_string(stats.requests) + " faults " + std::to_string(stats.faults);
        } else {
            return "error: unknown command: " + verb;
        }
    } catch (const OptionError& error) {
        return std::string("error: ") + error.what();
    }
    return "ok";
}

}  // namespace corvane::flakyhost
