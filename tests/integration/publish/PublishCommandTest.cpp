// The command line of corvane-publish: its exit statuses and where its texts go.
#include <gtest/gtest.h>

#include <string>

#include "testkit/Command.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

// One run of the tool. Status 0 is success, 1 a request that is well formed but cannot be carried
// out, and 2 a command line that is itself wrong.
struct CommandCase {
    const char* name;
    std::string arguments;  // after the tool; CLIENT and WWW stand for the test's folders
    int status;
    std::string stdoutStart;
};

class PublishCommandTest : public testing::TestWithParam<CommandCase> {};

// Runs the tool with stderr discarded; returns the exit status and stdout.
testkit::CommandResult run(std::string arguments, const testkit::TempDir& root) {
    for (const auto& [name, value] :
         {std::pair{std::string("CLIENT"), (root.path() / "client").string()},
          std::pair{std::string("WWW"), (root.path() / "www").string()}}) {
        // Each search starts again from the front. It ends because the inserted paths finish in
        // lowercase client or www, provided the temporary root's own path contains neither
        // placeholder in capitals.
        for (std::size_t at = arguments.find(name); at != std::string::npos;
             at = arguments.find(name)) {
            arguments.replace(at, name.size(), value);
        }
    }
    // The arguments are joined unquoted and the shell splits them, so the substituted paths must
    // not contain spaces.
    return testkit::runCommand(std::string(CORVANE_PUBLISH_TOOL) + " " + arguments +
                               " 2>/dev/null");
}

TEST_P(PublishCommandTest, ExitStatusAndOutput) {
    // Each case gets its own folders, so no case sees what another published.
    testkit::TempDir root;
    root.write("client/system/ravel.exe", "game");
    const auto [status, out] = run(GetParam().arguments, root);
    EXPECT_EQ(status, GetParam().status);
    // rfind from position 0 can match at the start alone, which makes this a prefix test.
    EXPECT_EQ(out.rfind(GetParam().stdoutStart, 0), 0u) << out;
}

// Some cases pin the order of checks: DaysNotPositive names a key file that does not exist, yet
// expects 2 rather than 1, so the day count is judged before the key is read. The gc cases differ
// in their folder: CLIENT exists but holds no releases, so there is nothing to remove and the run
// succeeds, while WWW has not been created and the run fails with 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, PublishCommandTest,
    testing::Values(
        CommandCase{"Help", "--help", 0, "Usage: corvane-publish "},
        CommandCase{"Version", "--version", 0, "corvane-publish "},
        CommandCase{"Publish", "CLIENT WWW/patchlist_1 --critical system/ravel.exe", 0,
                    "published 1 files"},
        CommandCase{"DryRun", "CLIENT WWW/patchlist_1 --dry-run", 0,
                    "add      \\system\\ravel.exe"},
        CommandCase{"MissingCritical", "CLIENT WWW/patchlist_1 --critical system/nope", 1, ""},
        CommandCase{"MissingClient", "CLIENT/nothing WWW/patchlist_1", 1, ""},
        CommandCase{"NoArguments", "", 2, ""},
        CommandCase{"FlagWithoutPath", "CLIENT WWW/patchlist_1 --critical", 2, ""},
        CommandCase{"UnknownFlag", "CLIENT WWW/patchlist_1 --fast", 2, ""},
        CommandCase{"MissingKeyFile", "CLIENT WWW/patchlist_1 --key CLIENT/none.pem", 1, ""},
        CommandCase{"KeyWithoutFile", "CLIENT WWW/patchlist_1 --key", 2, ""},
        CommandCase{"DaysWithoutKey", "CLIENT WWW/patchlist_1 --days 5", 2, ""},
        CommandCase{"Collect", "gc CLIENT", 0, "removed 0 chunks"},
        CommandCase{"CollectDryRun", "gc CLIENT --dry-run", 0, "would remove 0 chunks"},
        CommandCase{"CollectNoFolder", "gc WWW", 1, ""}, CommandCase{"CollectNoRoot", "gc", 2, ""},
        CommandCase{"CollectUnknownFlag", "gc CLIENT --all", 2, ""},
        CommandCase{"DaysNotPositive", "CLIENT WWW/patchlist_1 --key CLIENT/k.pem --days 0", 2,
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
