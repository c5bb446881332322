// The command-line rules every tool shares, as a table of lines and what each gives.
#include "ToolArguments.h"

#include <gtest/gtest.h>

#include <sstream>

namespace corvane {
namespace {

// Four kinds of option: --key takes a value once, --critical may be repeated, --deep has no value
// name and so takes no value, and --proxy accepts an empty value when it is joined with "=".
constexpr OptionSpec kOptions[] = {
    {"--key", "KEYFILE"},
    {"--critical", "PATH", true},
    {"--deep"},
    {"--proxy", "URL", false, true},
};

// What a line gave, written out: "--key=k --deep | a b" (options, a bar, positional arguments),
// or "help", "version", or "error: MESSAGE".
std::string outcome(const std::vector<std::string>& arguments) {
    // A UsageError becomes text as well, so a rejected line sits in the same table as an accepted
    // one and its message is compared word for word.
    try {
        const ToolArguments given = parseToolArguments(arguments, kOptions);
        // Such a line is reported by one word alone: {"a", "--help"} gives "help", without its
        // positional argument.
        if (given.help) {
            return "help";
        }
        if (given.version) {
            return "version";
        }
        std::string text;
        for (const auto& [name, value] : given.options) {
            // An empty value is written without "=", so "--proxy=" comes out as "--proxy", just as
            // a flag would.
            text += name + (value.empty() ? "" : "=" + value) + " ";
        }
        text += "|";
        for (const std::string& argument : given.positional) {
            text += " " + argument;
        }
        return text;
    } catch (const UsageError& error) {
        return std::string("error: ") + error.what();
    }
}

// GoogleTest needs each name to be unique and free of spaces and punctuation, since it becomes
// part of the test's own name.
struct LineCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string outcome;
};

class ToolArgumentsLine : public testing::TestWithParam<LineCase> {};

TEST_P(ToolArgumentsLine, Gives) {
    EXPECT_EQ(outcome(GetParam().arguments), GetParam().outcome);
}

// A separate value is taken as it stands, so "--key --deep" gives --key the value "--deep", while
// an empty value passes for --proxy only in the joined form.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolArgumentsLine,
    testing::Values(LineCase{"Nothing", {}, "|"},
                    LineCase{"ValueSeparate", {"--key", "k.pem", "a"}, "--key=k.pem | a"},
                    LineCase{"ValueJoined", {"a", "--key=k.pem"}, "--key=k.pem | a"},
                    LineCase{"ValueWithEquals", {"--key=a=b"}, "--key=a=b |"},
                    LineCase{"EmptyAllowedJoined", {"--proxy="}, "--proxy |"},
                    LineCase{"EmptyAllowedSeparate", {"--proxy", ""}, "error: --proxy needs URL"},
                    LineCase{"ValueLooksLikeAnOption", {"--key", "--deep"}, "--key=--deep |"},
                    LineCase{"OptionsBetweenPositional", {"a", "--deep", "b"}, "--deep | a b"},
                    LineCase{"RepeatableInOrder",
                             {"--critical", "x", "--critical=y"},
                             "--critical=x --critical=y |"},
                    LineCase{"FlagTwice", {"--deep", "--deep"}, "--deep --deep |"},
                    LineCase{"DoubleDashEndsOptions", {"--", "--deep", "-h"}, "| --deep -h"},
                    LineCase{"LoneDashIsPositional", {"-"}, "| -"},
                    LineCase{"Help", {"a", "--help"}, "help"},
                    LineCase{"ShortHelp", {"-h"}, "help"},
                    LineCase{"HelpWinsOverAMistake", {"--bogus", "--help"}, "help"},
                    LineCase{"Version", {"--version"}, "version"},
                    LineCase{"Unknown", {"--bogus"}, "error: unknown option --bogus"},
                    LineCase{"UnknownWithValue", {"--bogus=1"}, "error: unknown option --bogus"},
                    LineCase{"UnknownShort", {"-x"}, "error: unknown option -x"},
                    LineCase{"MissingValue", {"a", "--key"}, "error: --key needs KEYFILE"},
                    LineCase{"EmptyValue", {"--key="}, "error: --key needs KEYFILE"},
                    LineCase{"FlagWithValue", {"--deep=yes"}, "error: --deep takes no value"},
                    LineCase{
                        "ValueTwice", {"--key", "a", "--key", "b"}, "error: --key is given twice"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolArguments, ValueLookups) {
    const ToolArguments given =
        parseToolArguments({"--critical", "x", "--critical", "y", "--deep"}, kOptions);
    EXPECT_TRUE(given.has("--deep"));
    EXPECT_FALSE(given.has("--key"));
    EXPECT_EQ(given.value("--key"), std::nullopt);
    // For a repeated option value() gives the first, "x", and values() gives both in the order of
    // the line.
    EXPECT_EQ(given.value("--critical"), "x");
    EXPECT_EQ(given.values("--critical"), (std::vector<std::string>{"x", "y"}));
}

TEST(ToolArguments, PositionalCount) {
    ToolArguments given;
    given.positional = {"a", "b", "c"};
    EXPECT_NO_THROW(requirePositional(given, 1, 3, "A"));
    try {
        // With at most 2 allowed, the message names the first argument too many, which is the
        // third.
        requirePositional(given, 1, 2, "A");
        // Reached only if nothing was thrown; without it a missing exception would let the test
        // pass.
        ADD_FAILURE();
    } catch (const UsageError& error) {
        EXPECT_STREQ(error.what(), "unexpected argument c");
    }
    try {
        // Three arguments are fewer than 4, and the last parameter goes into the message as it
        // stands.
        requirePositional(given, 4, 4, "A, B, C and D");
        ADD_FAILURE();
    } catch (const UsageError& error) {
        EXPECT_STREQ(error.what(), "needs A, B, C and D");
    }
}

TEST(ToolArguments, WholeNumbers) {
    EXPECT_EQ(wholeNumberOption("--days", "30", 1, 3650), 30);
    // First the values just outside the range (0 and 3651 among them), then texts that a lenient
    // parser would take in part or after skipping a space: "1.5", "5d", " 5".
    for (const char* text : {"0", "-1", "3651", "1.5", "5d", " 5", ""}) {
        EXPECT_THROW(wholeNumberOption("--days", text, 1, 3650), UsageError) << text;
    }
}

TEST(ToolArguments, UsageFailureIsOneLineAndStatus2) {
    std::ostringstream err;
    // The returned 2 is meant as the exit status, and the program's name appears both as the
    // prefix and in the hint.
    EXPECT_EQ(usageFailure("corvane-x", UsageError("unknown option --y"), err), 2);
    EXPECT_EQ(err.str(), "corvane-x: unknown option --y (see corvane-x --help)\n");
}

}  // namespace
}  // namespace corvane
