#include "PatchRunFixture.h"
#include "testkit/FlakyHost.h"
#include "testkit/ManualClock.h"

namespace corvane::patchtest {
namespace {

using testing::ElementsAre;
using testkit::FaultKind;
using testkit::FaultRule;

// The host behind a relay that answers 503 with Retry-After for the file's first tries.
class PatchRetryTest : public PatchRunTest {
  protected:
    PatchRetryTest() : flaky({.upstreamPort = server.port()}) {
        window.url = flaky.url("/dist/patchlist_3/");
        settings.distUrl = flaky.url("/dist/");
        settings.customUrl = flaky.url("/custom/");
        serveFile("\\a.txt", "a");
        setPatchList("[CRITICAL]\r\n[NORMAL]\r\n\\a.txt;" + md5TextOf("a") + "\r\n");
    }

    void unavailableFor(std::uint64_t tries, int retryAfterSeconds) {
        flaky.setRules({FaultRule{.kind = FaultKind::Unavailable,
                                  .times = tries,
                                  .pathPrefix = "/dist/patchlist_3//a.txt.zip",
                                  .retryAfterSeconds = retryAfterSeconds}});
    }

    testkit::FlakyHost flaky;
};

// The status tells of each try again in the player's language, the wait follows the host's
// Retry-After on the worker's clock, and the file is updated once the host answers.
TEST_F(PatchRetryTest, TellsOfEachTryAgainAndUpdatesOnceTheHostAnswers) {
    for (const int language : {1, 0}) {
        fs::remove_all(client);
        fs::create_directories(client);
        window.log.clear();
        window.language = language;
        unavailableFor(2, 7);
        testkit::ManualClock clock;
        window.onStep = [&clock](const std::string& step) {
            if (step.rfind("status Retry", 0) == 0 || step.rfind("status Повтор", 0) == 0) {
                clock.advance(7);
            }
        };

        startWorker(clock)->waitFor();

        const auto shown = statusSteps();
        if (language == 1) {
            EXPECT_THAT(
                shown,
                ElementsAre("status Scan of files, please wait", "status Download : a.txt",
                            "status Retry 1 of 5 in 7 s : a.txt", "status Download : a.txt",
                            "status Retry 2 of 5 in 7 s : a.txt", "status Download : a.txt",
                            "status Updating : a.txt", "status Updating : a.txt", "message 4"));
        } else {
            EXPECT_THAT(shown, testing::Contains("status Повтор 2 из 5 через 7 с : a.txt"));
            EXPECT_EQ(shown.back(), "message 4");
        }
        EXPECT_EQ(testkit::TempDir::read(clientFile("\\a.txt")), "a");
    }
}

// A cancel during the wait ends the run at once, on the cancel text.
TEST_F(PatchRetryTest, CancelDuringTheWaitEndsTheRun) {
    unavailableFor(1, 60);
    std::shared_ptr<ThreadForDownLoad> worker;
    window.onStep = [&worker](const std::string& step) {
        if (step.rfind("status Retry", 0) == 0) {
            worker->terminate();
            worker->disconnectHttp();
        }
    };

    worker = startWorker();
    worker->waitFor();

    EXPECT_THAT(statusSteps(),
                ElementsAre("status Scan of files, please wait", "status Download : a.txt",
                            "status Retry 1 of 5 in 60 s : a.txt", "status Cancel", "status Cancel",
                            "message 6"));
    EXPECT_EQ(clientFiles(), std::set<std::string>{});
}

}  // namespace
}  // namespace corvane::patchtest
