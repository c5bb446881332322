/*
 * Checks how a patch run picks up an archive that an earlier run or try could not finish. The
 * fixture lists one file and routes its bzip2 archive; in most tests a first run stalls at nine
 * tenths and is cancelled from a second thread, then a second run meets a host, list or kept
 * folder that may have changed. The Range and If-Range of the recorded requests tell whether the
 * kept bytes were used, and the target's content tells whether the joined archive was right.
 */
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "PatchRunFixture.h"
#include "patch/KeptDownloads.h"
#include "platform/ProgressBar.h"
#include "testkit/FlakyHost.h"
#include "testkit/ManualClock.h"

// Downloads that did not finish keep their bytes in the client folder's hidden folder, and the
// next try or run asks the host only for the rest.
namespace corvane::patchtest {
namespace {

using testing::HasSubstr;

// The double slash comes from joining: the area address ends in a slash and the entry path starts
// with one.
const std::string kBigTarget = "/dist/patchlist_3//big.dat.zip";
const std::string kEtag = "\"v1\"";

class PatchResumeTest : public PatchRunTest {
  public:
    PatchResumeTest()
        : content(testkit::randomBytes(1 << 20, 7, 16)),
          archive(bzip2Of(content)),
          cutAt(archive.size() * 9 / 10) {
        writeClientFile("\\big.dat", "old");
        listBig(content);
    }

    // The list holds the MD5 of the unpacked content, not of the archive, so two different
    // archives of the same content satisfy the same entry.
    void listBig(const std::string& bigContent) {
        setPatchList("[CRITICAL]\r\n[NORMAL]\r\n\\big.dat;" + md5TextOf(bigContent) + "\r\n");
    }
    // A later call takes the place of the earlier route, so one run can stall and the next one
    // finish. An empty etag leaves the header out.
    void serveBig(const std::string& body, const std::string& etag,
                  std::optional<std::size_t> stallAfter = std::nullopt) {
        testkit::Reply reply{.body = body, .stallAfter = stallAfter};
        if (!etag.empty()) {
            reply.headers.emplace_back("ETag", etag);
        }
        server.route(kBigTarget, reply);
    }
    std::vector<testkit::RecordedRequest> bigRequests() const {
        // The server records the requests of all runs in order, so index 0 belongs to the first
        // run or try and index 1 to what followed it.
        std::vector<testkit::RecordedRequest> big;
        for (const auto& request : server.requests()) {
            if (request.target == kBigTarget) {
                big.push_back(request);
            }
        }
        return big;
    }
    fs::path keptFolder() const { return client / kKeptDownloadsFolderName; }
    std::vector<fs::path> keptFiles(const std::string& extension) const {
        std::vector<fs::path> files;
        // Iterating a folder that does not exist would throw; a missing folder counts as no files.
        if (fs::exists(keptFolder())) {
            for (const auto& item : fs::directory_iterator(keptFolder())) {
                if (item.path().extension() == extension) {
                    files.push_back(item.path());
                }
            }
        }
        return files;
    }
    fs::path bigArchive() const { return clientFile("\\big.dat.zip"); }

    // A run whose big body stalls after `cutAt` bytes, cancelled once they all reached its
    // archive.
    void runCancelledAtTheCut() {
        std::shared_ptr<ThreadForDownLoad> worker = startWorker();
        // waitFor below keeps the test thread busy serving hand-offs, so the cancel has to come
        // from another thread. The copied shared_ptr keeps the worker alive for it.
        std::thread canceller([this, worker] {
            server.waitUntilStalled();
            // That the host has sent the bytes does not mean they are on disk, so the file's size
            // is watched too. The deadline keeps a stuck transfer from hanging the test.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            std::error_code missing;
            while (fs::file_size(bigArchive(), missing) < cutAt &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            worker->terminate();
            worker->disconnectHttp();
        });
        worker->waitFor();
        canceller.join();
    }

    // Order matters: members are initialised as declared, archive is packed from content, and
    // cutAt is taken from the archive's size. The division rounds down, so an archive of 1005
    // bytes is cut at 904.
    const std::string content;
    const std::string archive;
    const std::size_t cutAt;
};

TEST_F(PatchResumeTest, ACancelKeepsTheBytesAndNothingBesideTheTarget) {
    serveBig(archive, kEtag, cutAt);

    runCancelledAtTheCut();

    EXPECT_EQ(statusSteps().back(), "message 6");
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\big.dat")), "old");
    EXPECT_FALSE(fs::exists(bigArchive()));
    const auto kept = keptFiles(".part");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(testkit::TempDir::read(kept[0]), archive.substr(0, cutAt));
}

// What changes between a run cancelled at 90% and the next one, and what the next one asks.
struct SecondRun {
    std::string name;
    // Runs after the full archive is routed and before the second run starts, so it may route
    // something else over it.
    std::function<void(PatchResumeTest&)> change;
    bool asksForTheRest;  // Range from the kept bytes, If-Range the first run's ETag
    bool replaced = true;
    std::string logged = "";
};

class PatchSecondRunTest : public PatchResumeTest, public testing::WithParamInterface<SecondRun> {};

TEST_P(PatchSecondRunTest, EndsWithTheListedContentOrKeepsTheTarget) {
    serveBig(archive, kEtag, cutAt);
    runCancelledAtTheCut();
    ASSERT_EQ(statusSteps().back(), "message 6");
    serveBig(archive, kEtag);
    GetParam().change(*this);
    window.log.clear();

    runWorker();

    const auto requests = bigRequests();
    // One request for each run, in every case: whether the kept bytes are dropped beforehand or
    // the joined archive turns out damaged, the second run does not ask again.
    ASSERT_EQ(requests.size(), 2u);
    if (GetParam().asksForTheRest) {
        // The kept bytes are offsets 0 to cutAt - 1, so the first one missing is cutAt itself:
        // with 900 of 1000 bytes kept the header is bytes=900-.
        EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(cutAt) + "-");
        EXPECT_EQ(requests[1].ifRange, kEtag);
    } else {
        EXPECT_EQ(requests[1].range, "");
    }
    if (GetParam().replaced) {
        EXPECT_EQ(statusSteps().back(), "message 4");
    } else {
        EXPECT_EQ(testkit::TempDir::read(clientFile("\\big.dat")), "old");
    }
    EXPECT_THAT(playerLog.text(), HasSubstr(GetParam().logged));
    // Whatever the run came to, nothing is kept for a next one, nor left beside the target.
    EXPECT_EQ(keptFiles(".part"), std::vector<fs::path>{});
    EXPECT_FALSE(fs::exists(bigArchive()));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PatchSecondRunTest,
    testing::Values(SecondRun{"NothingChangedTheRestIsAskedFor",
                              [](PatchResumeTest& test) {
                                  EXPECT_EQ(test.keptFiles(".part").size(), 1u);
                                  test.window.onStep = [&test](const std::string& step) {
                                      // The bar of the resumed file starts where the kept bytes
                                      // end.
                                      if (step.rfind("file ", 0) == 0 && step != "file 0.000000") {
                                          // The width is read from behind "file ". About 0.9 of
                                          // the bar is filled at the start; 0.85 leaves some slack
                                          // yet fails a bar that climbs from zero.
                                          EXPECT_GE(std::stod(step.substr(5)),
                                                    kFullBarWidth * 0.85);
                                      }
                                  };
                              },
                              true},
                    // The host made the same content again: the If-Range does not match, and it
                    // sends the whole new archive.
                    SecondRun{"HostFileChangedItSendsItWhole",
                              [](PatchResumeTest& test) {
                                  // bzip2 streams laid end to end unpack to one content, so the
                                  // two halves still give the listed MD5, from archive bytes that
                                  // differ from the kept ones.
                                  const std::size_t half = test.content.size() / 2;
                                  test.serveBig(bzip2Of(test.content.substr(0, half)) +
                                                    bzip2Of(test.content.substr(half)),
                                                "\"v2\"");
                              },
                              true},
                    SecondRun{"EntryDigestChangedItStartsOver",
                              [](PatchResumeTest& test) {
                                  const std::string newer = testkit::randomBytes(1 << 20, 8, 16);
                                  test.listBig(newer);
                                  test.serveBig(bzip2Of(newer), "\"v2\"");
                              },
                              false, true, "the entry's MD5 changed"},
                    SecondRun{"CorruptedDescriptionItStartsOver",
                              [](PatchResumeTest& test) {
                                  std::ofstream(test.keptFiles(".desc").at(0), std::ios::trunc)
                                      << "total=1\n";
                              },
                              false, true, "does not parse"},
                    // A host that sends another file under the same ETag: the MD5 decides, and the
                    // kept bytes are not continued again.
                    SecondRun{"HostLiesAboutItsFileTheTargetStays",
                              [](PatchResumeTest& test) {
                                  // The ETag still matches, so the host sends the tail of a
                                  // different archive. Joined to the kept bytes it fails in
                                  // unpacking, and the target is left alone.
                                  test.serveBig(bzip2Of(testkit::randomBytes(1 << 20, 9, 16)),
                                                kEtag);
                              },
                              true, false, "damaged bzip2 data"}),
    [](const auto& info) { return info.param.name; });

TEST_F(PatchResumeTest, WithoutAValidatorNothingIsKeptAndTheNextRunStartsOver) {
    // With no ETag there is nothing to send as If-Range, so a later tail could not be tied to
    // these bytes.
    serveBig(archive, "", cutAt);
    runCancelledAtTheCut();
    EXPECT_EQ(keptFiles(".part"), std::vector<fs::path>{});
    serveBig(archive, "");

    runWorker();

    ASSERT_EQ(bigRequests().size(), 2u);
    EXPECT_EQ(bigRequests()[1].range, "");
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\big.dat")), content);
}

TEST_F(PatchResumeTest, AnEntryThatLeftTheListLosesItsKeptBytes) {
    serveBig(archive, kEtag, cutAt);
    runCancelledAtTheCut();
    ASSERT_EQ(keptFiles(".part").size(), 1u);
    serveFile("\\a.txt", "a");
    setPatchList("[CRITICAL]\r\n[NORMAL]\r\n\\a.txt;" + md5TextOf("a") + "\r\n");

    runWorker();

    EXPECT_EQ(statusSteps().back(), "message 4");
    EXPECT_EQ(keptFiles(".part"), std::vector<fs::path>{});
    EXPECT_EQ(keptFiles(".desc"), std::vector<fs::path>{});
}

// A transfer cut at 90% is tried again in the same run from where it stopped.
TEST_F(PatchResumeTest, ACutAt90PercentIsContinuedByTheNextTry) {
    testkit::FlakyHost flaky({.upstreamPort = server.port(),
                              .rules = {{.kind = testkit::FaultKind::Cut,
                                         .afterBytes = cutAt,
                                         .times = 1,
                                         .pathPrefix = kBigTarget}}});
    window.url = flaky.url("/dist/patchlist_3/");
    settings.distUrl = flaky.url("/dist/");
    settings.customUrl = flaky.url("/custom/");
    serveBig(archive, kEtag);
    testkit::ManualClock clock;
    window.onStep = [&clock](const std::string& step) {
        // This clock moves only when told to, so the wait before the retry would not end by
        // itself; advancing it from the hook lets the next try begin.
        if (step.rfind("status Retry", 0) == 0) {
            clock.advance(60);
        }
    };

    startWorker(clock)->waitFor();

    EXPECT_THAT(statusSteps(), testing::Contains(HasSubstr("status Retry 1 of 5")));
    EXPECT_EQ(statusSteps().back(), "message 4");
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\big.dat")), content);
    const auto requests = bigRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(cutAt) + "-");
    EXPECT_EQ(requests[1].ifRange, kEtag);
    EXPECT_FALSE(fs::exists(keptFolder()));
}

}  // namespace
}  // namespace corvane::patchtest

namespace corvane::patchtest {
namespace {

// Fetched ahead behind a small file, the rest of the kept bytes is asked for again in its turn,
// where its bar is seen.
TEST_F(PatchResumeTest, AResumedBodyFetchedAheadIsAskedForAgainInItsTurn) {
    serveBig(archive, kEtag, cutAt);
    runCancelledAtTheCut();
    serveBig(archive, kEtag);
    serveFile("\\a.txt", "a");
    setPatchList("[CRITICAL]\r\n[NORMAL]\r\n\\a.txt;" + md5TextOf("a") + "\r\n\\big.dat;" +
                 md5TextOf(content) + "\r\n");

    runWorker();

    EXPECT_EQ(statusSteps().back(), "message 4");
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\big.dat")), content);
    const auto requests = bigRequests();
    // The count is open because a request sent ahead may or may not be among them; the last one is
    // the request made in the file's own turn.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.back().range, "bytes=" + std::to_string(cutAt) + "-");
    EXPECT_EQ(keptFiles(".part"), std::vector<fs::path>{});
}

// A host that answers the request for the rest with another part: the bytes are not continued,
// and the next try, at once, takes the whole file.
TEST_F(PatchResumeTest, AnotherPartThanTheRestStartsOverAtOnce) {
    serveBig(archive, kEtag, cutAt);
    runCancelledAtTheCut();
    // With an archive of 1000 bytes the run asks for bytes=900- and is answered with bytes
    // 450-999/1000. Status and ETag look right; the start in Content-Range gives the mismatch
    // away.
    const std::size_t wrongFrom = cutAt / 2;
    server.route(
        kBigTarget,
        testkit::Reply{.status = 206,
                       .body = archive.substr(wrongFrom),
                       .headers = {{"ETag", kEtag},
                                   {"Content-Range", "bytes " + std::to_string(wrongFrom) + "-" +
                                                         std::to_string(archive.size() - 1) + "/" +
                                                         std::to_string(archive.size())}}});
    // The retry text is shown before the next request goes out, so the whole archive is routed in
    // time for it.
    window.onStep = [this](const std::string& step) {
        if (step.rfind("status Retry", 0) == 0) {
            serveBig(archive, kEtag);
        }
    };

    runWorker();

    EXPECT_THAT(statusSteps(), testing::Contains(HasSubstr("status Retry 1 of 5")));
    EXPECT_EQ(statusSteps().back(), "message 4");
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\big.dat")), content);
    const auto requests = bigRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(cutAt) + "-");
    EXPECT_EQ(requests[2].range, "");
}

}  // namespace
}  // namespace corvane::patchtest
