/*
 * Turns the arguments of corvane-patch into a PatchOptions and supplies its usage text. The shared
 * parser splits the command line by the kOptions table, then parsePatchOptions passes the values
 * that need checking to small converters, which return a usable value or throw PatchUsageError
 * quoting what they refused. The optional fields of options not given stay empty, so a caller can
 * tell an absent option from one set to 0 or to an empty text.
 */
#include "tools/patch/PatchOptions.h"

#include "platform/NetworkOptions.h"
#include "settings/StoredSettings.h"

namespace corvane {

namespace {

// Each option's meaning is in parsePatchOptions; the shared rules are ToolArguments'.
constexpr OptionSpec kOptions[] = {
    {"--server", "N"},    {"--dir", "DIR"},         {"--full", {}, true},
    {"--fast", {}, true}, {"--language", "eng|ru"}, {"--json"},
    {"--requests", "N"},  {"--limit-rate", "RATE"}, {"--proxy", "URL", false, true},
};

// Exactly one character is taken, so an empty text, "01" and "12" are all refused; "3" gives '3' -
// '0' = 3.
int serverNumber(const std::string& text) {
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '4') {
        return text[0] - '0';
    }
    throw PatchUsageError("--server takes 1, 2, 3 or 4, not '" + text + "'");
}

// The match is exact: "ENG" or an empty text is refused and does not fall back to a default
// language.
int languageCode(const std::string& text) {
    if (text == "eng") {
        return 1;
    }
    if (text == "ru") {
        return 0;
    }
    throw PatchUsageError("--language takes eng or ru, not '" + text + "'");
}

// A text that is not one or two digits leaves `count` at 0, which the range test refuses, so one
// message serves bad form and bad range alike. "08" gives 8, while "-1" and "100" never reach
// std::stoi.
int requestCount(const std::string& text) {
    int count = 0;
    // The length limit keeps std::stoi from throwing std::out_of_range, which is no
    // PatchUsageError. It also caps what can be typed at 99, so a higher kMostRequestsInFlight
    // would need a longer text allowed here.
    const bool digits = !text.empty() && text.size() <= 2 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        count = std::stoi(text);
    }
    if (count < 1 || count > kMostRequestsInFlight) {
        throw PatchUsageError("--requests takes 1 to " + std::to_string(kMostRequestsInFlight) +
                              ", not '" + text + "'");
    }
    return count;
}

std::uint64_t rateLimit(const std::string& text) {
    // The condition asks whether a value came back, not whether it is nonzero, so a parsed 0 is
    // returned as the "no cap" setting.
    if (auto bytesPerSecond = parseRateLimit(text)) {
        return *bytesPerSecond;
    }
    throw PatchUsageError("--limit-rate takes bytes per second such as 500K, 2M or 0, not '" +
                          text + "'");
}

std::string proxyUrl(const std::string& text) {
    if (auto proxy = parseProxyUrl(text, true)) {
        return *proxy;
    }
    // A proxy address can carry a user name and password, so the refused text passes through
    // proxyWithoutCredentials before it is quoted in a message that ends up on the terminal.
    throw PatchUsageError(
        "--proxy takes an http://, https://, socks5:// or socks5h:// address, not '" +
        proxyWithoutCredentials(text) + "'");
}

}  // namespace

PatchOptions parsePatchOptions(const std::vector<std::string>& arguments) {
    const ToolArguments given = parseToolArguments(arguments, kOptions);
    PatchOptions options;
    options.help = given.help;
    options.version = given.version;
    // Help and version win over the rest: the positional check and the converters below are
    // skipped, and the other fields keep their defaults.
    if (options.help || options.version) {
        return options;
    }
    requirePositional(given, 0, 0, "");
    // Options are applied in the order of the list, so a later value replaces an earlier one of
    // the same name. There is no final else: a name added to kOptions needs a branch here, or it
    // would be accepted and have no effect.
    for (const auto& [name, value] : given.options) {
        if (name == "--json") {
            options.json = true;
        } else if (name == "--full" || name == "--fast") {
            const bool fast = name == "--fast";
            // Only a contradiction is refused. After "--full" the field holds false, so "--fast"
            // (true) differs and throws, while "--fast --fast" passes.
            if (options.criticalCheck && *options.criticalCheck != fast) {
                throw PatchUsageError("--full and --fast exclude each other");
            }
            options.criticalCheck = fast;
        } else if (name == "--server") {
            options.server = serverNumber(value);
        } else if (name == "--dir") {
            options.dir = value;
        } else if (name == "--requests") {
            options.requests = requestCount(value);
        } else if (name == "--language") {
            options.language = languageCode(value);
        } else if (name == "--limit-rate") {
            options.rateLimit = rateLimit(value);
        } else if (name == "--proxy") {
            options.proxy = proxyUrl(value);
        }
    }
    return options;
}

// The ranges and defaults here are plain text, not built from the constants: the 64 of --requests
// has to be kept in step with kMostRequestsInFlight by hand.
std::string patchUsage() {
    // One synopsis line: the manual page takes it as the synopsis, and a second line would
    // stray into the description.
    return "Usage: corvane-patch [OPTION]...\n"
           "Checks a game client folder against the server's patch list and downloads what is\n"
           "missing or changed, as the launcher's check buttons do, without a window.\n"
           "\n"
           "Ctrl+C cancels as the cancel button does. Exit status: 0 when the client is up to\n"
           "date or was updated, 1 on an error, 2 on a wrong command line, 130 when cancelled.\n"
           "\n"
           "Options:\n"
           "  --server N         server 1 to 4 (default: the launcher's choice)\n"
           "  --dir DIR          the client folder (default: the launcher's folder of that "
           "server,\n"
           "                     else its default); made when missing\n"
           "  --full             check every listed file (the default)\n"
           "  --fast             check the critical files only\n"
           "  --language eng|ru  language of the texts (default: the launcher's)\n"
           "  --requests N       requests in flight together, 1 to 64 (default: the\n"
           "                     launcher's setting, else 32); 1 fetches one file after another\n"
           "  --limit-rate RATE  cap the download speed of the run, e.g. 500K, 2M, 1.5MB;\n"
           "                     0 for none (default: the launcher's setting)\n"
           "  --proxy URL        http://, https://, socks5:// or socks5h://HOST[:PORT]; empty\n"
           "                     for the environment's proxy variables (default: the\n"
           "                     launcher's setting, else those variables)\n"
           "  --json             one JSON object per line for each event, for scripts\n"
           "  -h, --help         show this text and exit\n"
           "  --version          show the version and exit\n";
}

}  // namespace corvane
