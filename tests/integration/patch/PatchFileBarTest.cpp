#include <algorithm>
#include <functional>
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

// Counts the hand-offs whose steps all move the file bar: those are the ones that wait on the
// window's thread for the file bar alone.
class FileBarOnlyHandOffs : public testkit::ManualUiThread {
  public:
    explicit FileBarOnlyHandOffs(RecordingWindow& window) : window_(window) {}
    void post(std::function<void()> step) override {
        testkit::ManualUiThread::post([this, step = std::move(step)] {
            const std::size_t before = window_.log.size();
            step();
            const auto first = window_.log.begin() + static_cast<std::ptrdiff_t>(before);
            if (first != window_.log.end() &&
                std::all_of(first, window_.log.end(),
                            [](const std::string& s) { return s.rfind("file", 0) == 0; })) {
                ++count;
            }
        });
    }
    int count = 0;

  private:
    RecordingWindow& window_;
};

// Many small transfers within one interval make no file-bar hand-offs of their own beyond the
// first: their steps go along with the status and total steps, still every reset and each
// transfer's last value, in order.
TEST_F(PatchRunTest, SmallTransfersWithinAnIntervalHandTheFileBarAlongWithTheirTexts) {
    std::string list = "[CRITICAL]\r\n[NORMAL]\r\n";
    for (int n = 0; n < 20; ++n) {
        const std::string path = "\\small\\f" + std::to_string(n) + ".dat";
        const std::string content = testkit::randomBytes(1500 + 100 * n, 40 + n);
        serveFile(path, content);
        list += path + ";" + md5TextOf(content) + "\r\n";
    }
    setPatchList(list);
    const testkit::ManualClock stoppedClock;
    FileBarOnlyHandOffs countingUi(window);

    std::shared_ptr<ThreadForDownLoad> worker;
    {
        testkit::CurrentDirGuard inClient(client);
        worker = std::make_shared<ThreadForDownLoad>(countingUi, window, settings, stoppedClock);
    }
    worker->resume();
    worker->waitFor();

    EXPECT_LE(countingUi.count, 1);
    EXPECT_EQ(window.messageId.load(), 4);
    for (int n = 0; n < 20; ++n) {
        const std::string name = "f" + std::to_string(n) + ".dat";
        EXPECT_THAT(window.fileBarDuring(name),
                    ElementsAre("file " + std::to_string(0.0), "file " + std::to_string(398.0),
                                "file " + std::to_string(0.0)))
            << name;
    }
}

}  // namespace
}  // namespace corvane::patchtest
