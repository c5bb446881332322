#include "PatchRunFixture.h"
#include "testkit/FlakyHost.h"

namespace corvane::patchtest {
namespace {

using testkit::FaultKind;
using testkit::FaultRule;

// Many small files behind a relay with a round trip of a real link: several requests go out
// together over a few reused connections, and the window still tells each file in the list's
// order.
class PatchInFlightTest : public PatchRunTest {
  protected:
    PatchInFlightTest() : flaky({.upstreamPort = server.port(), .delay = kDelay}) {
        window.url = flaky.url("/dist/patchlist_3/");
        settings.distUrl = flaky.url("/dist/");
        settings.customUrl = flaky.url("/custom/");
        std::string list = "[CRITICAL]\r\n[NORMAL]\r\n";
        for (int n = 0; n < kFiles; ++n) {
            const std::string path = "\\d" + std::to_string(n % 3) + "\\f" + std::to_string(n);
            serveFile(path, content(n));
            list += path + ";" + md5TextOf(content(n)) + "\r\n";
        }
        setPatchList(list);
    }

    static std::string content(int n) { return std::string(1000 + n * 37, 'a' + n % 26); }

    // Each file's download text, then its updating text, in the list's order.
    void expectListOrder() const {
        std::vector<std::string> expected{"status Scan of files, please wait"};
        for (int n = 0; n < kFiles; ++n) {
            expected.push_back("status Download : f" + std::to_string(n));
            expected.push_back("status Updating : f" + std::to_string(n));
        }
        expected.push_back("status Updating : f" + std::to_string(kFiles - 1));
        expected.push_back("message 4");
        EXPECT_EQ(statusSteps(), expected);
    }

    static constexpr int kFiles = 30;
    static constexpr std::chrono::milliseconds kDelay{5};
    testkit::FlakyHost flaky;
};

TEST_F(PatchInFlightTest, SeveralRequestsGoOutTogetherAndTheTextsKeepTheListsOrder) {
    window.requests = 8;

    runWorker();

    expectListOrder();
    for (int n = 0; n < kFiles; ++n) {
        const std::string path = "\\d" + std::to_string(n % 3) + "\\f" + std::to_string(n);
        EXPECT_EQ(testkit::TempDir::read(clientFile(path)), content(n)) << path;
    }
    // The lists' client, and at most one connection for each request in flight; the mirror
    // list, the release file, the lists and the chunk manifest, then each file once.
    EXPECT_LE(flaky.stats().connections, 1u + 8u);
    EXPECT_EQ(flaky.stats().requests, 7u + kFiles);
}

// Requests in flight that fail on the host's side are tried again in their file's turn, and a
// cut one's file is still whole at the end.
TEST_F(PatchInFlightTest, FailuresOfRequestsInFlightAreTriedAgainInTheirTurn) {
    flaky.setRules({FaultRule{.kind = FaultKind::Unavailable,
                              .times = 2,
                              .pathPrefix = "/dist/patchlist_3//d1",
                              .retryAfterSeconds = 0},
                    FaultRule{.kind = FaultKind::Cut,
                              .afterBytes = 200,
                              .times = 1,
                              .pathPrefix = "/dist/patchlist_3//d2"}});

    runWorker();

    EXPECT_EQ(statusSteps().back(), "message 4");
    for (int n = 0; n < kFiles; ++n) {
        const std::string path = "\\d" + std::to_string(n % 3) + "\\f" + std::to_string(n);
        EXPECT_EQ(testkit::TempDir::read(clientFile(path)), content(n)) << path;
    }
    EXPECT_EQ(clientFiles().size(), static_cast<std::size_t>(kFiles));
}

// Large files ahead of their turn: only their first part is asked for early, and in their turn
// the whole file; no connection is dropped for them, so nothing beyond the first parts is sent
// twice.
TEST_F(PatchInFlightTest, LargeFilesAheadAreAskedOnlyForTheirFirstPart) {
    std::string list = "[CRITICAL]\r\n[NORMAL]\r\n";
    std::vector<std::string> large;
    for (int n = 0; n < 6; ++n) {
        large.push_back(testkit::randomBytes(200000, 40 + static_cast<unsigned>(n)));
        serveFile("\\big\\b" + std::to_string(n), large.back());
        list += "\\big\\b" + std::to_string(n) + ";" + md5TextOf(large.back()) + "\r\n";
    }
    setPatchList(list);
    window.requests = 8;

    runWorker();

    EXPECT_EQ(statusSteps().back(), "message 4");
    std::size_t firstParts = 0;
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(testkit::TempDir::read(clientFile("\\big\\b" + std::to_string(n))), large[n]);
        const std::string target = "/dist/patchlist_3//big/b" + std::to_string(n) + ".zip";
        std::size_t whole = 0;
        for (const auto& request : server.requests()) {
            if (request.target == target) {
                whole += request.range.empty() ? 1 : 0;
                firstParts += request.range == "bytes=0-16383" ? 1 : 0;
            }
        }
        EXPECT_EQ(whole, 1u) << target;
    }
    EXPECT_GE(firstParts, 1u);
    EXPECT_LE(firstParts, 5u);
    EXPECT_LE(flaky.stats().connections, 1u + 8u);
}

// One request at a time is the update as it always was: the same texts in the same order.
TEST_F(PatchInFlightTest, OneRequestAtATimeTellsTheSame) {
    window.requests = 1;

    runWorker();

    expectListOrder();
}

// A cancel while later files are fetched ahead: the files before it are updated, nothing of
// those after it stays, and the run ends on the cancel.
TEST_F(PatchInFlightTest, CancelLeavesNothingOfTheFilesFetchedAhead) {
    std::shared_ptr<ThreadForDownLoad> worker;
    window.onStep = [&worker](const std::string& step) {
        if (step == "status Download : f3") {
            worker->terminate();
            worker->disconnectHttp();
        }
    };

    worker = startWorker();
    worker->waitFor();

    const auto shown = statusSteps();
    EXPECT_THAT(std::vector<std::string>(shown.end() - 3, shown.end()),
                testing::ElementsAre("status Cancel", "status Cancel", "message 6"));
    std::set<std::string> expected{"d0/f0", "d1/f1", "d2/f2"};
    std::set<std::string> found = clientFiles();
    // The cancel came as f3's download text was shown: its body may have been whole by then.
    found.erase("d0/f3");
    EXPECT_EQ(found, expected);
    for (const auto& item : fs::recursive_directory_iterator(client)) {
        if (item.is_directory()) {
            EXPECT_FALSE(fs::is_empty(item.path())) << "a folder made for a later file stays";
        }
    }
}

}  // namespace
}  // namespace corvane::patchtest
