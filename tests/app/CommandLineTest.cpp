/*
 * Checks how the launcher's arguments become a request, and the texts it prints for help and
 * version. One table of cases drives a parameterised test that compares kind and offending
 * argument; the usage and version strings have a test of their own.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Kind = LauncherRequest::Kind;

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments;
    Kind kind;
    // The argument that made the request Unknown, for example "x" out of {"x", "--help"}.
    std::string offending;
};

class LauncherArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(LauncherArguments, Parse) {
    const LauncherRequest request = parseLauncherArguments(GetParam().arguments);
    EXPECT_EQ(request.kind, GetParam().kind);
    EXPECT_EQ(request.offending, GetParam().offending);
}

// Help beats a version option placed before it, but an unknown argument placed before help is what
// gets reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherArguments,
    testing::Values(ArgumentsCase{"None", {}, Kind::OpenWindow, ""},
                    ArgumentsCase{"Help", {"--help"}, Kind::ShowHelp, ""},
                    ArgumentsCase{"ShortHelp", {"-h"}, Kind::ShowHelp, ""},
                    ArgumentsCase{"Version", {"--version"}, Kind::ShowVersion, ""},
                    ArgumentsCase{
                        "HelpWinsOverVersion", {"--version", "--help"}, Kind::ShowHelp, ""},
                    ArgumentsCase{"Unknown", {"--verbose"}, Kind::Unknown, "--verbose"},
                    ArgumentsCase{"UnknownBeforeHelp", {"x", "--help"}, Kind::Unknown, "x"},
                    ArgumentsCase{"PrefixIsNotTheOption", {"--vers"}, Kind::Unknown, "--vers"}),
    [](const testing::TestParamInfo<ArgumentsCase>& info) { return info.param.name; });

TEST(LauncherTexts, UsageNamesEveryOptionAndVersionLineIsTheBuildsVersion) {
    const std::string usage = launcherUsage();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(usage.rfind("Usage: corvane", 0), 0U);
    EXPECT_NE(usage.find("--help"), std::string::npos);
    EXPECT_NE(usage.find("--version"), std::string::npos);
    EXPECT_EQ(launcherVersionLine("1.1"), "corvane 1.1\n");
}

}  // namespace
}  // namespace corvane
