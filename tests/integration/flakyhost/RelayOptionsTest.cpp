/*
 * Checks how command words become relay options and fault rules, and how bad words are refused.
 * The words pass through splitWords into parseOptions, which reads link settings and rules
 * together, or into parseRules, which takes rule words alone. ruleWords turns rules back into
 * words, so a round trip must end where it began. The last test runs the built program to see the
 * same refusal as exit status and text.
 */
#include "tools/flaky_host/RelayOptions.h"

#include <gtest/gtest.h>

#include "testkit/Command.h"
#include "testkit/FlakyHost.h"

namespace corvane::flakyhost {
namespace {

using std::chrono::milliseconds;

// A modifier such as --times or --path belongs to the rule opened last before it, so the order of
// the words decides the result.
TEST(RelayOptionsTest, CommandLineGivesTheLinkAndRulesInOrder) {
    const RelayOptions options = parseOptions(splitWords(
        "--upstream localhost:8478 --delay-ms 10 --rate 262144 --port-file /tmp/p "
        "--cut-after 1000 --times 2 --path /big/ --reset-after 0 --stall-after 5 --stall-ms 300 "
        "--stall-after 6 --503 3 --retry-after 9 --path /list"));
    EXPECT_EQ(options.upstreamHost, "localhost");
    EXPECT_EQ(options.upstreamPort, 8478);
    EXPECT_EQ(options.delay, milliseconds(10));
    EXPECT_EQ(options.rateBytesPerSecond, 262144u);
    EXPECT_EQ(options.portFile, "/tmp/p");
    // Fields left out here must keep their defaults: --path /big/ stays with the cut and does not
    // reach the reset, and --stall-ms 300 does not carry over to the second stall. The 3 after
    // --503 lands in times.
    const std::vector<FaultRule> expected = {
        {.kind = FaultKind::Cut, .afterBytes = 1000, .times = 2, .pathPrefix = "/big/"},
        {.kind = FaultKind::Reset, .afterBytes = 0},
        {.kind = FaultKind::Stall, .afterBytes = 5, .stallFor = milliseconds(300)},
        {.kind = FaultKind::Stall, .afterBytes = 6},
        {.kind = FaultKind::Unavailable, .times = 3, .pathPrefix = "/list", .retryAfterSeconds = 9},
    };
    EXPECT_EQ(options.rules, expected);
    // What the kit sends to the control port and to the program reads back the same.
    EXPECT_EQ(parseRules(ruleWords(expected)), expected);
}

TEST(RelayOptionsTest, RefusesWhatItCannotRead) {
    for (const char* line : {
             "",                                                   // no upstream
             "--upstream 8478",                                    // no host
             "--upstream host:0",                                  //
             "--upstream host:70000",                              //
             "--upstream host:1 --delay-ms",                       // no value
             "--upstream host:1 --delay-ms -5",                    //
             "--upstream host:1 --rate 1k",                        //
             "--upstream host:1 --times 1",                        // a modifier before any rule
             "--upstream host:1 --cut-after 5 --stall-ms 1",       // for stalls only
             "--upstream host:1 --stall-after 5 --retry-after 1",  // for 503 only
             "--upstream host:1 --flaky",                          //
         }) {
        EXPECT_THROW(parseOptions(splitWords(line)), OptionError) << line;
    }
    // Link options are refused where rules alone are read, though parseOptions takes the same
    // word.
    EXPECT_THROW(parseRules(splitWords("--upstream host:1")), OptionError);
}

TEST(RelayOptionsTest, ProgramExplainsABadCommandLine) {
    // The 2>&1 joins both streams, so the texts are found whichever one the program writes them
    // to.
    const testkit::CommandResult result =
        testkit::runCommand(testkit::FlakyHost::program() + " --upstream 127.0.0.1:1 --cut 2>&1");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("unknown option: --cut"), std::string::npos);
    EXPECT_NE(result.output.find("usage: corvane-flaky-host"), std::string::npos);
}

}  // namespace
}  // namespace corvane::flakyhost
