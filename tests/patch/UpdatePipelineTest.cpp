#include "patch/UpdatePipeline.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "patch/RequestName.h"
#include "platform/Http.h"
#include "testkit/Content.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::ElementsAreArray;

// The window as the pipeline reports to it: every step as a line, in order.
class RecordedSteps : public UpdateSteps {
  public:
    bool cancelRequested() const override { return cancel.load(); }
    bool downloadBegins(const QueuedFile& file) override {
        if (cancel.load()) {
            return false;
        }
        record("download " + file.path);
        return true;
    }
    void transferBegins(std::int64_t) override { record("bar 0"); }
    void transferProgress(std::int64_t) override {}
    void transferEnds() override { record("bar 0"); }
    void updating(const QueuedFile& file, bool) override { record("updating " + file.path); }
    void filesDone(int count) override {
        for (int step = 0; step < count; ++step) {
            record("done");
        }
    }
    void unpacking(const QueuedFile&, std::uint64_t, std::uint64_t) override {}
    bool waitToRetry(const QueuedFile& file, int retry, int of, double seconds) override {
        record("retry " + std::to_string(retry) + "/" + std::to_string(of) + " " + file.path);
        waits.push_back(seconds);
        return !cancel.load();
    }
    void flush() override {}

    std::vector<std::string> lines;
    std::vector<double> waits;
    std::atomic<bool> cancel{false};
    // Called after each line is recorded.
    std::function<void(const std::string&)> onStep;

  private:
    void record(const std::string& line) {
        lines.push_back(line);
        if (onStep) {
            onStep(line);
        }
    }
};

// A host in memory: each address's body in pieces, announced or not, cut or failing after some
// bytes, with a hook after each piece. With several fetches in flight, the newest one started
// comes first: later files' bodies arrive before the one shown.
class MemoryFeed : public BodyFeed {
  public:
    struct Body {
        std::string bytes;
        bool announced = true;
        std::size_t failAfter = std::string::npos;  // the transfer breaks after these bytes
        int failingTries = -1;                      // that many tries break; -1: every one
        // What the broken tries end with, where a status fails a try before its body.
        std::exception_ptr failure = std::make_exception_ptr(HttpTransferError("broke"));
    };

    std::size_t mostInFlight() const override { return inFlight; }

    void start(const BodyRequest& request, BodyEvents& events) override {
        asked.push_back(request.address);
        started.push_back(Fetch{request.address, &events});
        mostStarted = std::max(mostStarted, started.size());
    }

    // Sends the newest fetch whole, or until it breaks.
    std::vector<Ended> wait() override {
        if (started.empty()) {
            return {};
        }
        const Fetch fetch = started.back();
        started.pop_back();
        try {
            send(fetch.address, *fetch.events);
        } catch (...) {
            return {Ended{fetch.events, std::current_exception()}};
        }
        return {Ended{fetch.events, nullptr}};
    }

    void abandon(BodyEvents& events) override {
        std::erase_if(started, [&](const Fetch& fetch) { return fetch.events == &events; });
    }

    static constexpr std::size_t kPiece = 16 * 1024;
    std::size_t inFlight = 1;
    std::map<std::string, Body> bodies;
    std::vector<std::string> asked;
    std::size_t mostStarted = 0;
    std::function<void(const std::string& address, std::size_t sent)> onPiece;

  private:
    struct Fetch {
        std::string address;
        BodyEvents* events;
    };

    void send(const std::string& address, BodyEvents& events) {
        Body& body = bodies.at(address);
        const bool breaks = body.failingTries != 0;
        if (body.failingTries > 0) {
            --body.failingTries;
        }
        if (breaks && body.failAfter == 0) {
            std::rethrow_exception(body.failure);
        }
        events.begin(
            BodyHead{.announced = body.announced ? static_cast<std::int64_t>(body.bytes.size()) : 0,
                     .from = 0,
                     .validator = {}});
        struct EndOnEveryPath {
            BodyEvents& events;
            ~EndOnEveryPath() noexcept(false) { events.end(); }
        } end{events};
        std::size_t sent = 0;
        const std::size_t failAfter = breaks ? body.failAfter : std::string::npos;
        while (sent < body.bytes.size()) {
            if (sent >= failAfter) {
                std::rethrow_exception(body.failure);
            }
            const std::size_t piece =
                std::min<std::size_t>({kPiece, body.bytes.size() - sent, failAfter - sent});
            events.data(body.bytes.data() + sent, piece);
            sent += piece;
            events.work(static_cast<std::int64_t>(sent));
            if (onPiece) {
                onPiece(address, sent);
            }
        }
    }

    std::vector<Fetch> started;
};

const std::string kArea = "http://host/area/";
const std::string kMirror = "http://mirror/area/";

std::string addressOf(const std::string& name, const std::string& area = kArea) {
    return area + requestName("\\" + name) + ".zip";
}

class UpdatePipelineTest : public testing::Test {
  protected:
    UpdatePipelineTest() : client(folder.path() / "client"), floor(folder.path(), 0) {
        fs::create_directories(client);
    }

    // A file of the queue, served as `archive` (its content's bzip2 stream unless given).
    void queue(const std::string& name, const std::string& content,
               std::optional<std::string> archive = std::nullopt, bool announced = true,
               std::size_t failAfter = std::string::npos) {
        files.push_back(QueuedFile{"\\" + name, testkit::md5TextOf(content)});
        feed.bodies[addressOf(name)] =
            MemoryFeed::Body{archive ? *archive : testkit::bzip2Of(content), announced, failAfter};
    }

    UpdateOutcome run() {
        UpdatePipeline pipeline(steps, feed, client, floor, [this] { return steps.cancel.load(); });
        return pipeline.run(files, areas);
    }

    std::set<std::string> clientFiles() const {
        std::set<std::string> found;
        for (const auto& item : fs::recursive_directory_iterator(client)) {
            found.insert(fs::relative(item.path(), client).string());
        }
        return found;
    }

    // Each file's lines in order: its download, its transfer's bar at 0 at the begin and the
    // end, its updating text; and its step of the total bar after its updating text, in the
    // list's order.
    void expectEachFileInOrder(const std::vector<std::string>& names) const {
        std::vector<std::string> texts;
        for (const std::string& line : steps.lines) {
            if (line != "done") {
                texts.push_back(line);
            }
        }
        std::vector<std::string> expected;
        for (const std::string& name : names) {
            expected.insert(expected.end(),
                            {"download \\" + name, "bar 0", "bar 0", "updating \\" + name});
        }
        EXPECT_EQ(texts, expected);
        std::size_t updates = 0;
        std::size_t done = 0;
        for (const std::string& line : steps.lines) {
            updates += line.rfind("updating ", 0) == 0 ? 1 : 0;
            if (line == "done") {
                ++done;
                EXPECT_LE(done, updates) << "a step before its file's updating text";
            }
        }
        EXPECT_EQ(done, names.size());
    }

    testkit::TempDir folder;
    fs::path client;
    DiskFloor floor;
    RecordedSteps steps;
    MemoryFeed feed;
    std::vector<QueuedFile> files;
    std::vector<std::string> areas{kArea};
};

std::string large(unsigned seed) {
    return testkit::randomBytes(200000, seed);
}

// One fetch at a time, and several in flight whose later bodies arrive first: the window is
// told the same either way.
class InFlightTest : public UpdatePipelineTest, public testing::WithParamInterface<std::size_t> {
  protected:
    InFlightTest() { feed.inFlight = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Fetches, InFlightTest, testing::Values(1, 4),
                         [](const auto& info) { return std::to_string(info.param) + "InFlight"; });

// Small bodies decode once they arrived, large ones beside their download, unsized ones too:
// whatever the mix, each file's steps come in the list's order and every target is replaced.
TEST_P(InFlightTest, EachFilesStepsComeInTheListsOrder) {
    queue("small.txt", "small");
    queue("large.bin", large(1));
    queue("unsized.bin", large(2), std::nullopt, false);
    queue("deep\\tiny.txt", "tiny", std::nullopt, false);
    queue("last.bin", large(3));

    const UpdateOutcome outcome = run();

    EXPECT_EQ(feed.mostStarted, std::min<std::size_t>(GetParam(), 5));
    // The large bodies asked for ahead were asked for again in their turn.
    EXPECT_EQ(feed.asked.size() > files.size(), GetParam() > 1);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.notReplaced, 0u);
    expectEachFileInOrder({"small.txt", "large.bin", "unsized.bin", "deep\\tiny.txt", "last.bin"});
    EXPECT_EQ(testkit::TempDir::read(client / "large.bin"), large(1));
    EXPECT_EQ(testkit::TempDir::read(client / "deep/tiny.txt"), "tiny");
    EXPECT_EQ(clientFiles(), (std::set<std::string>{"small.txt", "large.bin", "unsized.bin", "deep",
                                                    "deep/tiny.txt", "last.bin"}));
}

// A later file's download begins while an earlier decode still runs; when that decode fails,
// the run ends with its failure, whatever the later file showed, and nothing of the later file
// stays.
struct EarlierFailure {
    const char* name;
    std::function<std::string(const std::string& content)> archive;
};

class EarlierFailureTest
    : public UpdatePipelineTest,
      public testing::WithParamInterface<std::tuple<EarlierFailure, std::size_t>> {};

TEST_P(EarlierFailureTest, EndsTheRunAndLeavesNothingOfTheLaterFiles) {
    feed.inFlight = std::get<1>(GetParam());
    const std::string content = large(4);
    queue("first.bin", content, std::get<0>(GetParam()).archive(content));
    queue("new\\second.bin", large(5));
    queue("third.txt", "third");

    EXPECT_THROW(run(), DecodeError);

    ASSERT_GE(steps.lines.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(steps.lines.begin(), steps.lines.begin() + 4),
                ElementsAre("download \\first.bin", "bar 0", "bar 0", "updating \\first.bin"));
    EXPECT_EQ(std::count(steps.lines.begin(), steps.lines.end(), "done"), 0);
    EXPECT_EQ(clientFiles(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Decodes, EarlierFailureTest,
    testing::Combine(testing::Values(EarlierFailure{"DamagedInside",
                                                    [](const std::string& content) {
                                                        std::string archive =
                                                            testkit::bzip2Of(content);
                                                        for (std::size_t at = archive.size() / 2;
                                                             at < archive.size() / 2 + 64; ++at) {
                                                            archive[at] =
                                                                static_cast<char>(~archive[at]);
                                                        }
                                                        return archive;
                                                    }},
                                     EarlierFailure{"NotBzip2",
                                                    [](const std::string&) {
                                                        return "<html>" + std::string(40000, ' ') +
                                                               "</html>";
                                                    }}),
                     testing::Values(1, 4)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "With" +
               std::to_string(std::get<1>(info.param)) + "InFlight";
    });

// A transfer that breaks at every try is no failure of the run: once its tries are used up its
// file keeps its old content and is counted, the bar drops to 0 at the end of every try, and
// the next file is updated.
TEST_P(InFlightTest, BrokenTransferKeepsTheOldFileAndTheRunGoesOn) {
    fs::path old = folder.write("client/cut.bin", "old");
    queue("cut.bin", large(6), std::nullopt, true, 50000);
    queue("next.txt", "next");

    const UpdateOutcome outcome = run();

    EXPECT_EQ(outcome.notReplaced, 1u);
    std::vector<std::string> expected;
    for (int retry = 1; retry <= 5; ++retry) {
        expected.insert(expected.end(), {"download \\cut.bin", "bar 0", "bar 0",
                                         "retry " + std::to_string(retry) + "/5 \\cut.bin"});
    }
    expected.insert(expected.end(),
                    {"download \\cut.bin", "bar 0", "bar 0", "updating \\cut.bin",
                     "download \\next.txt", "bar 0", "bar 0", "updating \\next.txt"});
    std::vector<std::string> shown = steps.lines;
    std::erase(shown, "done");
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(std::count(steps.lines.begin(), steps.lines.end(), "done"), 2);
    EXPECT_EQ(testkit::TempDir::read(old), "old");
    EXPECT_EQ(clientFiles(), (std::set<std::string>{"cut.bin", "next.txt"}));
}

// A target held open (the game runs) ends the run through its decode, begun beside the download:
// only once the body is over, so the file still shows its updating text, and its archive stays.
TEST_F(UpdatePipelineTest, TargetHeldOpenEndsTheRunAfterItsBodyAndKeepsTheArchive) {
    const fs::path target = folder.write("client/held.bin", "old");
    const int holder = ::open(target.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    queue("held.bin", testkit::randomBytes(4 << 20, 11));

    EXPECT_THROW(run(), TargetCreateError);
    ::close(holder);

    EXPECT_THAT(steps.lines,
                ElementsAre("download \\held.bin", "bar 0", "bar 0", "updating \\held.bin"));
    EXPECT_EQ(testkit::TempDir::read(target), "old");
    EXPECT_EQ(fs::file_size(client / "held.bin.zip"),
              feed.bodies.at(addressOf("held.bin")).bytes.size());
}

// What ends the run at a later file (its folder cannot be made, its body reaches the disk floor)
// leaves the files before it done: their decodes, still running then, replace their targets.
TEST_P(InFlightTest, FailureOfALaterFileKeepsTheEarlierFilesDone) {
    queue("a.bin", testkit::randomBytes(2 << 20, 12));
    queue("b.bin", testkit::randomBytes(2 << 20, 13));
    queue("c.bin", "c");
    steps.onStep = [](const std::string& line) {
        if (line == "download \\c.bin") {
            throw std::runtime_error("c.bin cannot be placed");
        }
    };

    EXPECT_THROW(run(), std::runtime_error);

    EXPECT_EQ(testkit::TempDir::read(client / "a.bin"), testkit::randomBytes(2 << 20, 12));
    EXPECT_EQ(testkit::TempDir::read(client / "b.bin"), testkit::randomBytes(2 << 20, 13));
    EXPECT_EQ(std::count(steps.lines.begin(), steps.lines.end(), "done"), 2);
}

// A try that fails on the host's side (an error status it may recover from, a broken transfer)
// is tried again after a wait, the try counter advancing, from the file's first byte; one that
// cannot get better is not; when the tries are used up the file keeps its old content.
struct RetryCase {
    const char* name;
    MemoryFeed::Body body;
    std::vector<double> waits;  // exactly; or, without Retry-After, within 20% of these
    bool replaced;
    bool exactWaits;
};

class RetryTest : public UpdatePipelineTest, public testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTest, TriesAgainWhereItMayHelp) {
    folder.write("client/a.bin", "old");
    const std::string content = large(14);
    MemoryFeed::Body body = GetParam().body;
    body.bytes = testkit::bzip2Of(content);
    files.push_back(QueuedFile{"\\a.bin", testkit::md5TextOf(content)});
    feed.bodies[addressOf("a.bin")] = body;
    queue("b.txt", "b");

    const UpdateOutcome outcome = run();

    ASSERT_EQ(steps.waits.size(), GetParam().waits.size());
    for (std::size_t at = 0; at < steps.waits.size(); ++at) {
        if (GetParam().exactWaits) {
            EXPECT_EQ(steps.waits[at], GetParam().waits[at]);
        } else {
            EXPECT_NEAR(steps.waits[at], GetParam().waits[at], GetParam().waits[at] * 0.2 + 1e-9);
        }
        EXPECT_EQ(std::count(steps.lines.begin(), steps.lines.end(),
                             "retry " + std::to_string(at + 1) + "/5 \\a.bin"),
                  1);
    }
    EXPECT_EQ(std::count(feed.asked.begin(), feed.asked.end(), addressOf("a.bin")),
              static_cast<long>(GetParam().waits.size() + 1));
    EXPECT_EQ(testkit::TempDir::read(client / "a.bin"), GetParam().replaced ? content : "old");
    EXPECT_EQ(outcome.notReplaced, GetParam().replaced ? 0u : 1u);
    EXPECT_EQ(testkit::TempDir::read(client / "b.txt"), "b");
    EXPECT_EQ(clientFiles(), (std::set<std::string>{"a.bin", "b.txt"}));
}

MemoryFeed::Body failing(int tries, std::size_t after, std::exception_ptr failure) {
    return MemoryFeed::Body{.bytes = {},
                            .announced = true,
                            .failAfter = after,
                            .failingTries = tries,
                            .failure = failure};
}

std::exception_ptr status(int code, std::optional<long> retryAfter = std::nullopt) {
    return std::make_exception_ptr(HttpStatusError(code, "a.bin.zip", retryAfter));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RetryTest,
    testing::Values(
        RetryCase{"UnavailableWithRetryAfter", failing(2, 0, status(503, 3)), {3, 3}, true, true},
        RetryCase{"RetryAfterIsCapped", failing(1, 0, status(429, 3600)), {60}, true, true},
        RetryCase{
            "CutMidBody",
            failing(2, 3 * MemoryFeed::kPiece, std::make_exception_ptr(HttpTransferError("reset"))),
            {1, 2},
            true,
            false},
        RetryCase{"TriesUsedUp", failing(-1, 0, status(500)), {1, 2, 4, 8, 16}, false, false},
        RetryCase{"NotFoundIsNotTriedAgain", failing(-1, 0, status(404)), {}, false, true},
        RetryCase{"RefusedCertificateIsNotTriedAgain",
                  failing(-1, 0, std::make_exception_ptr(HttpTlsError("certificate"))),
                  {},
                  false,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A cancel during the wait before a try again ends the loop there.
TEST_F(UpdatePipelineTest, CancelWhileWaitingToTryAgainEndsTheLoop) {
    folder.write("client/a.bin", "old");
    queue("a.bin", large(15));
    feed.bodies[addressOf("a.bin")].failAfter = 0;
    feed.bodies[addressOf("a.bin")].failure = status(503, 10);
    queue("b.txt", "b");
    steps.onStep = [this](const std::string& line) {
        if (line.rfind("retry ", 0) == 0) {
            steps.cancel = true;
        }
    };

    EXPECT_TRUE(run().cancelled);

    EXPECT_EQ(feed.asked, std::vector<std::string>{addressOf("a.bin")});
    EXPECT_EQ(testkit::TempDir::read(client / "a.bin"), "old");
    EXPECT_EQ(clientFiles(), std::set<std::string>{"a.bin"});
}

// An entry listed twice: the second download waits for the decode that reads the first one's
// archive.
TEST_P(InFlightTest, EntryListedTwiceIsReplacedTwiceInTurn) {
    queue("twice.bin", large(7));
    files.push_back(files.back());

    run();

    expectEachFileInOrder({"twice.bin", "twice.bin"});
    EXPECT_EQ(testkit::TempDir::read(client / "twice.bin"), large(7));
    EXPECT_EQ(clientFiles(), std::set<std::string>{"twice.bin"});
}

// The cancel in each stage: before a file, as a file's download text would be shown, during a
// transfer, during a decode. The loop ends there: the files after it are never begun, and a
// target whose decode was stopped keeps its content.
struct CancelStage {
    const char* name;
    std::string first;  // the content of a.bin
    std::function<void(RecordedSteps&, MemoryFeed&)> arrange;
    std::vector<std::string> downloads;
    bool firstReplaced;
};

class CancelStageTest : public UpdatePipelineTest,
                        public testing::WithParamInterface<CancelStage> {};

TEST_P(CancelStageTest, EndsTheLoopAndKeepsTheStoppedTargets) {
    folder.write("client/a.bin", "old a");
    folder.write("client/b.bin", "old b");
    queue("a.bin", GetParam().first);
    queue("b.bin", large(9));
    queue("new\\c.txt", "c");
    GetParam().arrange(steps, feed);

    const UpdateOutcome outcome = run();

    EXPECT_TRUE(outcome.cancelled);
    std::vector<std::string> downloads;
    for (const std::string& line : steps.lines) {
        if (line.rfind("download ", 0) == 0) {
            downloads.push_back(line);
        }
    }
    EXPECT_THAT(downloads, ElementsAreArray(GetParam().downloads));
    EXPECT_EQ(testkit::TempDir::read(client / "a.bin"),
              GetParam().firstReplaced ? GetParam().first : "old a");
    EXPECT_EQ(testkit::TempDir::read(client / "b.bin"), "old b");
    EXPECT_EQ(clientFiles(), (std::set<std::string>{"a.bin", "b.bin"}));
}

// Cancels once the line is recorded.
std::function<void(RecordedSteps&, MemoryFeed&)> cancelAt(std::string line) {
    return [line](RecordedSteps& steps, MemoryFeed&) {
        steps.onStep = [&steps, line](const std::string& recorded) {
            if (recorded == line) {
                steps.cancel = true;
            }
        };
    };
}

INSTANTIATE_TEST_SUITE_P(
    Stages, CancelStageTest,
    testing::Values(CancelStage{"BeforeTheFirstFile",
                                "a",
                                [](RecordedSteps& steps, MemoryFeed&) { steps.cancel = true; },
                                {},
                                false},
                    CancelStage{"AsTheNextDownloadTextWouldBeShown",
                                "a",
                                cancelAt("updating \\a.bin"),
                                {"download \\a.bin"},
                                true},
                    // The cancel's disconnect breaks the transfer.
                    CancelStage{"DuringATransfer",
                                "a",
                                [](RecordedSteps& steps, MemoryFeed& feed) {
                                    const std::string address = addressOf("b.bin");
                                    feed.bodies[address].failAfter = 2 * MemoryFeed::kPiece;
                                    feed.onPiece = [&steps, address](const std::string& at,
                                                                     std::size_t sent) {
                                        if (at == address && sent == MemoryFeed::kPiece) {
                                            steps.cancel = true;
                                        }
                                    };
                                },
                                {"download \\a.bin", "download \\b.bin"},
                                true},
                    // Its decode takes far longer than the cancel that follows the transfer.
                    CancelStage{"DuringADecode",
                                testkit::randomBytes(4 << 20, 10),
                                cancelAt("updating \\a.bin"),
                                {"download \\a.bin"},
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

// A cancel with later files fetched ahead: they are never shown, and nothing of them stays.
TEST_F(UpdatePipelineTest, CancelDropsTheFilesFetchedAhead) {
    feed.inFlight = 4;
    folder.write("client/a.bin", "old a");
    queue("a.bin", "a");
    queue("new\\b.bin", large(16));
    queue("new\\deeper\\c.txt", "c");
    queue("d.bin", large(17));
    queue("e.bin", large(18));
    steps.onStep = [this](const std::string& line) {
        if (line == "updating \\a.bin") {
            steps.cancel = true;
        }
    };

    EXPECT_TRUE(run().cancelled);

    EXPECT_EQ(feed.mostStarted, 4u);
    EXPECT_EQ(std::count_if(steps.lines.begin(), steps.lines.end(),
                            [](const std::string& line) { return line.starts_with("download"); }),
              1);
    EXPECT_EQ(testkit::TempDir::read(client / "a.bin"), "a");
    EXPECT_EQ(clientFiles(), std::set<std::string>{"a.bin"});
}

// Once its tries on one host are over (or at once, when the host cannot be reached), a file comes
// from the next host, and the files after it begin there; a file that no host serves keeps its
// old content and the run goes on.
TEST_P(InFlightTest, FileThatFailsOnOneHostComesFromTheNext) {
    areas = {kArea, kMirror};
    folder.write("client/c.bin", "old c");
    const MemoryFeed::Body notFound = failing(-1, 0, status(404));
    for (const std::string name : {"b.bin", "c.bin", "d.txt"}) {
        feed.bodies[addressOf(name)] = notFound;
    }
    // A host that cannot be reached is not tried again while another one serves the file.
    feed.bodies[addressOf("a.bin")] =
        failing(-1, 0, std::make_exception_ptr(HttpUnreachableError("connection refused")));
    const std::map<std::string, std::string> contents = {
        {"a.bin", large(21)}, {"b.bin", large(22)}, {"d.txt", "d"}};
    for (const auto& [name, content] : contents) {
        feed.bodies[addressOf(name, kMirror)] =
            MemoryFeed::Body{.bytes = testkit::bzip2Of(content)};
    }
    feed.bodies[addressOf("c.bin", kMirror)] = notFound;
    for (const std::string name : {"a.bin", "b.bin", "c.bin", "d.txt"}) {
        files.push_back(QueuedFile{
            "\\" + name, testkit::md5TextOf(contents.count(name) ? contents.at(name) : "c")});
    }

    const UpdateOutcome outcome = run();

    EXPECT_EQ(outcome.notReplaced, 1u);
    EXPECT_TRUE(steps.waits.empty());
    for (const auto& [name, content] : contents) {
        EXPECT_EQ(testkit::TempDir::read(client / name), content) << name;
    }
    EXPECT_EQ(testkit::TempDir::read(client / "c.bin"), "old c");
    EXPECT_EQ(clientFiles(), (std::set<std::string>{"a.bin", "b.bin", "c.bin", "d.txt"}));
    // The first file tried the host once, then the mirror, where the files after it began; the
    // third, served by neither, went back to the host, where the fourth began.
    EXPECT_EQ(std::count(feed.asked.begin(), feed.asked.end(), addressOf("a.bin")), 1);
    EXPECT_EQ(std::count(feed.asked.begin(), feed.asked.end(), addressOf("a.bin", kMirror)), 1);
    EXPECT_GE(std::count(feed.asked.begin(), feed.asked.end(), addressOf("c.bin")), 1);
    EXPECT_EQ(std::count(feed.asked.begin(), feed.asked.end(), addressOf("c.bin", kMirror)), 1);
    EXPECT_EQ(std::count(feed.asked.begin(), feed.asked.end(), addressOf("d.txt", kMirror)), 1);
}

}  // namespace
}  // namespace corvane
