/*
 * Turns a tool's command line into checked options and positional arguments, or throws UsageError
 * at the first mistake. parseToolArguments scans the line once for help and version and, finding
 * neither, walks it again and stores the options as name and value pairs in the order given.
 * Callers read the result through has, value and values, and can narrow it with requirePositional
 * and wholeNumberOption. usageFailure turns the error into the printed line and the exit status.
 */
#include "ToolArguments.h"

#include <algorithm>
#include <charconv>

namespace corvane {

namespace {

const OptionSpec* findOption(std::span<const OptionSpec> options, std::string_view name) {
    const auto found =
        std::find_if(options.begin(), options.end(),
                     [name](const OptionSpec& option) { return option.name == name; });
    return found == options.end() ? nullptr : &*found;
}

bool isOptionLike(const std::string& argument) {
    // More than one character is needed, so a lone "-" is positional. A negative number such as
    // "-5" counts as an option.
    return argument.size() > 1 && argument[0] == '-';
}

// "--help" and "--version" win over everything else on the line, so that a tool's help is
// always reachable, even from a line with a mistake in it.
void readHelpAndVersion(const std::vector<std::string>& arguments, ToolArguments& given) {
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            break;
        }
        // The scan knows nothing of option values, so in "--out --help" the second word asks for
        // the help too.
        given.help = given.help || argument == "--help" || argument == "-h";
        given.version = given.version || argument == "--version";
    }
}

}  // namespace

bool ToolArguments::has(std::string_view name) const {
    return std::any_of(options.begin(), options.end(),
                       [name](const auto& option) { return option.first == name; });
}

std::optional<std::string> ToolArguments::value(std::string_view name) const {
    for (const auto& [given, value] : options) {
        if (given == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> ToolArguments::values(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [given, value] : options) {
        if (given == name) {
            found.push_back(value);
        }
    }
    return found;
}

ToolArguments parseToolArguments(const std::vector<std::string>& arguments,
                                 std::span<const OptionSpec> options) {
    ToolArguments given;
    readHelpAndVersion(arguments, given);
    if (given.help || given.version) {
        return given;
    }
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || !isOptionLike(argument)) {
            given.positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        // Without a '=' find gives npos, and substr then takes the whole argument as the name.
        const std::string name = argument.substr(0, equals);
        const OptionSpec* option = findOption(options, name);
        if (option == nullptr) {
            throw UsageError("unknown option " + name);
        }
        std::string value;
        if (option->valueName.empty()) {
            if (equals != std::string::npos) {
                throw UsageError(name + " takes no value");
            }
        } else {
            const bool equalsGiven = equals != std::string::npos;
            if (equalsGiven) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // Stepping i keeps the loop from reading the value again. The next word is taken
                // whatever it looks like: "--name -x" gives the value "-x".
                value = arguments[++i];
            }
            if (value.empty() && !(equalsGiven && option->emptyAllowed)) {
                throw UsageError(name + " needs " + std::string(option->valueName));
            }
            // has sees only the pairs stored so far, so this must come before the emplace_back
            // below. Flags do not get here and may be repeated.
            if (!option->repeatable && given.has(name)) {
                throw UsageError(name + " is given twice");
            }
        }
        given.options.emplace_back(name, std::move(value));
    }
    return given;
}

void requirePositional(const ToolArguments& given, std::size_t min, std::size_t max,
                       std::string_view names) {
    // Tested first, so that positional[max] exists; it is the first argument too many.
    if (given.positional.size() > max) {
        throw UsageError("unexpected argument " + given.positional[max]);
    }
    if (given.positional.size() < min) {
        throw UsageError("needs " + std::string(names));
    }
}

int wholeNumberOption(std::string_view option, const std::string& text, int min, int max) {
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character it cannot use: "12x" gives 12 with end at the 'x'
    // and is refused. Empty text, a leading space or '+', and a number too large for int come back
    // as an error.
    if (error != std::errc() || end != text.data() + text.size() || number < min || number > max) {
        throw UsageError(std::string(option) + " takes a whole number from " + std::to_string(min) +
                         " to " + std::to_string(max) + ", not '" + text + "'");
    }
    return number;
}

int usageFailure(std::string_view tool, const UsageError& error, std::ostream& err) {
    err << tool << ": " << error.what() << " (see " << tool << " --help)\n";
    return 2;
}

std::vector<std::string> argumentsOf(int argc, char** argv) {
    // With argc 0, argv + 1 would lie past argv + argc and the range would be invalid.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

}  // namespace corvane
