#include "tools/patch/PatchOptions.h"

#include "settings/StoredSettings.h"

namespace corvane {

namespace {

// The value of an option that takes one, from "--name value" or "--name=value".
std::string optionValue(const std::vector<std::string>& arguments, std::size_t& index,
                        const std::string& name, const std::string& argument) {
    if (argument.size() > name.size() && argument[name.size()] == '=') {
        return argument.substr(name.size() + 1);
    }
    if (index + 1 >= arguments.size()) {
        throw PatchUsageError("option " + name + " needs a value");
    }
    return arguments[++index];
}

bool isOption(const std::string& argument, const std::string& name) {
    return argument == name || argument.rfind(name + "=", 0) == 0;
}

int serverNumber(const std::string& text) {
    if (text.size() == 1 && text[0] >= '1' && text[0] <= '4') {
        return text[0] - '0';
    }
    throw PatchUsageError("--server takes 1, 2, 3 or 4, not '" + text + "'");
}

int languageCode(const std::string& text) {
    if (text == "eng") {
        return 1;
    }
    if (text == "ru") {
        return 0;
    }
    throw PatchUsageError("--language takes eng or ru, not '" + text + "'");
}

int requestCount(const std::string& text) {
    int count = 0;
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

}  // namespace

PatchOptions parsePatchOptions(const std::vector<std::string>& arguments) {
    PatchOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--full" || argument == "--fast") {
            const bool fast = argument == "--fast";
            if (options.criticalCheck && *options.criticalCheck != fast) {
                throw PatchUsageError("--full and --fast exclude each other");
            }
            options.criticalCheck = fast;
        } else if (isOption(argument, "--server")) {
            options.server = serverNumber(optionValue(arguments, i, "--server", argument));
        } else if (isOption(argument, "--dir")) {
            options.dir = optionValue(arguments, i, "--dir", argument);
            if (options.dir->empty()) {
                throw PatchUsageError("--dir needs a folder");
            }
        } else if (isOption(argument, "--requests")) {
            options.requests = requestCount(optionValue(arguments, i, "--requests", argument));
        } else if (isOption(argument, "--language")) {
            options.language = languageCode(optionValue(arguments, i, "--language", argument));
        } else {
            throw PatchUsageError("unknown option '" + argument + "'");
        }
    }
    return options;
}

std::string patchUsage() {
    return "Usage: corvane-patch [--server N] [--dir DIR] [--full|--fast] [--language eng|ru]\n"
           "                     [--requests N] [--json]\n"
           "Checks a game client folder against the server's patch list and downloads what is\n"
           "missing or changed, as the launcher's check buttons do, without a window.\n"
           "\n"
           "  --server N         server 1 to 4 (default: the launcher's choice)\n"
           "  --dir DIR          the client folder (default: the launcher's folder of that "
           "server,\n"
           "                     else the current folder); made when missing\n"
           "  --full             check every listed file (the default)\n"
           "  --fast             check the critical files only\n"
           "  --language eng|ru  language of the texts (default: the launcher's)\n"
           "  --requests N       requests in flight together, 1 to 64 (default: the\n"
           "                     launcher's setting, else 8); 1 fetches one file after another\n"
           "  --json             one JSON object per line for each event, for scripts\n"
           "  -h, --help         show this text and exit\n"
           "  --version          show the version and exit\n"
           "\n"
           "Ctrl+C cancels as the cancel button does. Exit status: 0 when the client is up to\n"
           "date or was updated, 1 on an error, 2 on a wrong command line, 130 when cancelled.\n";
}

}  // namespace corvane
