#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// A command line a tool does not take; the message says what is wrong in one line.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One option a tool takes: "--name" alone (a flag) or with a value ("--name VALUE" or
// "--name=VALUE"). An option with a value may be given once unless it is repeatable.
struct OptionSpec {
    std::string_view name;
    std::string_view valueName = {};  // empty: a flag
    bool repeatable = false;
    // "--name=" with nothing after it is a value of its own ("none"), not a missing one.
    bool emptyAllowed = false;
};

// What a command line gave, options in the order given (a flag's value is empty).
struct ToolArguments {
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> positional;
    bool help = false;
    bool version = false;

    bool has(std::string_view name) const;
    std::optional<std::string> value(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
};

// The rules every tool shares:
// - "--help" or "-h" anywhere (before "--") asks for the help and nothing else is checked;
//   "--version" likewise asks for the version;
// - "--name VALUE" and "--name=VALUE" are the same; the value may not be empty, but for an
//   option that allows "--name=" alone;
// - a flag takes no "=VALUE"; an option that is not in `options` is refused;
// - options and positional arguments may come in any order; "--" ends the options and a lone
//   "-" is a positional argument.
// Throws UsageError.
ToolArguments parseToolArguments(const std::vector<std::string>& arguments,
                                 std::span<const OptionSpec> options);

// Throws UsageError unless there are `min` to `max` positional arguments; `names` says what
// they are ("CLIENT_DIR and SERVER_FOLDER").
void requirePositional(const ToolArguments& given, std::size_t min, std::size_t max,
                       std::string_view names);

// The whole number `text` given to `option`, from `min` to `max`; throws UsageError.
int wholeNumberOption(std::string_view option, const std::string& text, int min, int max);

// Prints the one line of a usage error ("TOOL: PROBLEM (see TOOL --help)") and returns the
// usage exit status, 2.
int usageFailure(std::string_view tool, const UsageError& error, std::ostream& err);

// argv without the program name.
std::vector<std::string> argumentsOf(int argc, char** argv);

}  // namespace corvane
