#include <iterator>

#include "PatchRunFixture.h"
#include "testkit/ManualClock.h"

namespace corvane::patchtest {
namespace {

using testing::ElementsAre;

// While the clock stands still no interval passes, so of the many chunks of a transfer only
// its last value reaches the window, between the bar's reset at the start and at the end.
TEST_F(PatchRunTest, FileBarHandsOffOnlyPacedValuesAndAlwaysTheLast) {
    const std::string content = testkit::randomBytes(100000, 14);
    const std::string archive = bzip2Of(content);
    server.route("/dist/patchlist_3//paced.bin.zip",
                 testkit::Reply{.body = archive, .chunkBytes = 1000});
    setPatchList("[CRITICAL]\r\n[NORMAL]\r\n\\paced.bin;" + md5TextOf(content) + "\r\n");
    const testkit::ManualClock stoppedClock;

    std::shared_ptr<ThreadForDownLoad> worker;
    {
        testkit::CurrentDirGuard inClient(client);
        worker = std::make_shared<ThreadForDownLoad>(ui, window, settings, stoppedClock);
    }
    worker->resume();
    worker->waitFor();

    const auto begin =
        std::find(window.log.begin(), window.log.end(), "status Download : paced.bin");
    const auto end = std::find(begin, window.log.end(), "status Updating : paced.bin");
    std::vector<std::string> bar;
    std::copy_if(begin, end, std::back_inserter(bar),
                 [](const std::string& step) { return step.rfind("file", 0) == 0; });
    EXPECT_THAT(bar, ElementsAre("file " + std::to_string(0.0), "file " + std::to_string(398.0),
                                 "file " + std::to_string(0.0)));
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\paced.bin")), content);
}

}  // namespace
}  // namespace corvane::patchtest
