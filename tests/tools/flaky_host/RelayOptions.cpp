/*
 * Turns the words of a command line or control line into options and fault rules, and rules back
 * into words. Both parsers walk the list once, left to right, and share one routine for rule
 * options, so a rule reads the same in either place. Order matters, since a modifier changes the
 * rule added last. A word that does not fit ends the parse with OptionError, and no partial result
 * comes back.
 */
#include "RelayOptions.h"

#include <charconv>
#include <sstream>

namespace corvane::flakyhost {

const char* const kUsage =
    "usage: corvane-flaky-host --upstream HOST:PORT [--port-file FILE] [--delay-ms MS]\n"
    "                          [--rate BYTES_PER_SECOND] [--opaque | RULE...]\n"
    "--opaque relays the bytes as they are (a TLS stream): delay and rate only\n"
    "rules (each may be followed by --times K and --path PREFIX):\n"
    "  --cut-after N                     close after N body bytes of a response\n"
    "  --reset-after N                   reset after N body bytes\n"
    "  --stall-after N [--stall-ms MS]   stop sending after N body bytes (for MS, or for good)\n"
    "  --503 K [--retry-after S]         answer the next K requests with 503 and Retry-After\n"
    "prints \"PORT CONTROL_PORT\" once listening; SIGTERM stops it.\n";

// The whole text has to be digits: from_chars takes no sign or leading space for an unsigned type,
// and the end check refuses leftovers, so "-1" and "12k" both throw. A value beyond 64 bits throws
// too, through the error code.
std::uint64_t parseNumber(const std::string& option, const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw OptionError(option + ": not a number: " + text);
    }
    return value;
}

namespace {

// Reads the words of one option after another; the value of each follows its name.
class WordReader {
  public:
    // Keeps a reference, so the word list has to outlive the reader and the references it hands
    // out.
    explicit WordReader(const std::vector<std::string>& words) : words_(words) {}
    bool done() const { return next_ >= words_.size(); }
    // Does no bounds check of its own; call it only after done() returned false.
    const std::string& option() { return words_[next_++]; }
    // Takes the next word whatever it looks like, so in "--path --times" the prefix becomes
    // "--times".
    const std::string& value(const std::string& option) {
        if (done()) {
            throw OptionError(option + ": missing value");
        }
        return words_[next_++];
    }
    std::uint64_t numberValue(const std::string& option) {
        return parseNumber(option, value(option));
    }

  private:
    const std::vector<std::string>& words_;
    std::size_t next_ = 0;
};

// Handles one rule option or modifier; false when `option` is not one.
bool readRuleOption(const std::string& option, WordReader& reader, std::vector<FaultRule>& rules) {
    auto startRule = [&](FaultKind kind) {
        rules.push_back(FaultRule{.kind = kind});
        return &rules.back();
    };
    // Modifiers attach to the newest rule: in "--cut-after 100 --times 2 --reset-after 50" the
    // limit of 2 belongs to the cut alone.
    auto lastRule = [&]() -> FaultRule& {
        if (rules.empty()) {
            throw OptionError(option + ": no rule before it");
        }
        return rules.back();
    };
    if (option == "--cut-after") {
        startRule(FaultKind::Cut)->afterBytes = reader.numberValue(option);
    } else if (option == "--reset-after") {
        startRule(FaultKind::Reset)->afterBytes = reader.numberValue(option);
    } else if (option == "--stall-after") {
        startRule(FaultKind::Stall)->afterBytes = reader.numberValue(option);
    } else if (option == "--503") {
        const std::uint64_t times = reader.numberValue(option);
        // K lands in the same field that --times writes, so "--503 3 --times 5" ends up with 5.
        startRule(FaultKind::Unavailable)->times = times;
    } else if (option == "--times") {
        lastRule().times = reader.numberValue(option);
    } else if (option == "--path") {
        lastRule().pathPrefix = reader.value(option);
    } else if (option == "--stall-ms") {
        FaultRule& rule = lastRule();
        // This modifier has a meaning for one kind only, so a misplaced one is refused rather than
        // stored in another kind of rule.
        if (rule.kind != FaultKind::Stall) {
            throw OptionError(option + ": only after --stall-after");
        }
        rule.stallFor = std::chrono::milliseconds(reader.numberValue(option));
    } else if (option == "--retry-after") {
        FaultRule& rule = lastRule();
        if (rule.kind != FaultKind::Unavailable) {
            throw OptionError(option + ": only after --503");
        }
        rule.retryAfterSeconds = static_cast<int>(reader.numberValue(option));
    } else {
        return false;
    }
    return true;
}

}  // namespace

RelayOptions parseOptions(const std::vector<std::string>& words) {
    RelayOptions options;
    WordReader reader(words);
    while (!reader.done()) {
        const std::string& option = reader.option();
        // Rule options are tried first and add up in order, while a repeated option from the
        // branches below overwrites its earlier value.
        if (readRuleOption(option, reader, options.rules)) {
            continue;
        }
        if (option == "--upstream") {
            const std::string& address = reader.value(option);
            // The last colon splits the address, so a host with colons of its own stays whole:
            // "::1:8080" gives "::1" and 8080. A colon at index 0 means the host is empty.
            const std::size_t colon = address.rfind(':');
            if (colon == std::string::npos || colon == 0) {
                throw OptionError(option + ": not HOST:PORT: " + address);
            }
            options.upstreamHost = address.substr(0, colon);
            const std::uint64_t port = parseNumber(option, address.substr(colon + 1));
            // Zero is refused here because the check after the loop reads port 0 as "--upstream
            // was not given". The upper bound also keeps the cast to int in range.
            if (port == 0 || port > 65535) {
                throw OptionError(option + ": no such port: " + address);
            }
            options.upstreamPort = static_cast<int>(port);
        } else if (option == "--delay-ms") {
            options.delay = std::chrono::milliseconds(reader.numberValue(option));
        } else if (option == "--rate") {
            options.rateBytesPerSecond = reader.numberValue(option);
        } else if (option == "--opaque") {
            options.opaque = true;
        } else if (option == "--port-file") {
            options.portFile = reader.value(option);
        } else {
            throw OptionError("unknown option: " + option);
        }
    }
    if (options.upstreamPort == 0) {
        throw OptionError("--upstream HOST:PORT is required");
    }
    return options;
}

std::vector<FaultRule> parseRules(const std::vector<std::string>& words) {
    std::vector<FaultRule> rules;
    WordReader reader(words);
    while (!reader.done()) {
        const std::string& option = reader.option();
        if (!readRuleOption(option, reader, rules)) {
            throw OptionError("not a rule option: " + option);
        }
    }
    return rules;
}

// Each rule is written with its own option first and its modifiers after it, the order
// readRuleOption needs to attach them to the right rule. A 500 ms stall after 10 bytes becomes
// "--stall-after 10 --stall-ms 500".
std::vector<std::string> ruleWords(const std::vector<FaultRule>& rules) {
    std::vector<std::string> words;
    for (const FaultRule& rule : rules) {
        switch (rule.kind) {
            case FaultKind::Cut:
                words.insert(words.end(), {"--cut-after", std::to_string(rule.afterBytes)});
                break;
            case FaultKind::Reset:
                words.insert(words.end(), {"--reset-after", std::to_string(rule.afterBytes)});
                break;
            case FaultKind::Stall:
                words.insert(words.end(), {"--stall-after", std::to_string(rule.afterBytes)});
                if (rule.stallFor) {
                    words.insert(words.end(),
                                 {"--stall-ms", std::to_string(rule.stallFor->count())});
                }
                break;
            case FaultKind::Unavailable:
                // --503 needs its count; "every request" is the largest one.
                words.insert(words.end(),
                             {"--503", std::to_string(rule.times.value_or(UINT64_MAX)),
                              "--retry-after", std::to_string(rule.retryAfterSeconds)});
                break;
        }
        // For a 503 rule the count already went out with --503. An unset limit is left out, so it
        // is unset again after parsing.
        if (rule.times && rule.kind != FaultKind::Unavailable) {
            words.insert(words.end(), {"--times", std::to_string(*rule.times)});
        }
        if (!rule.pathPrefix.empty()) {
            words.insert(words.end(), {"--path", rule.pathPrefix});
        }
    }
    return words;
}

std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

}  // namespace corvane::flakyhost
