#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <thread>

#include "PatchRunFixture.h"
#include "platform/FileKit.h"
#include "testkit/LogCapture.h"

namespace corvane::patchtest {
namespace {

using testing::ElementsAre;

std::string normalList(const std::vector<std::string>& entries) {
    std::string text = "[CRITICAL]\r\n[NORMAL]\r\n";
    for (const std::string& entry : entries) {
        text += entry + "\r\n";
    }
    return text;
}

// Sees `file` opened by anyone from the moment it is made.
class OpenWatch {
  public:
    explicit OpenWatch(const fs::path& file) : file_(file), watcher_(::inotify_init1(IN_CLOEXEC)) {
        if (!watcher_.valid() || ::inotify_add_watch(watcher_.get(), file.c_str(), IN_OPEN) < 0) {
            throw std::runtime_error("cannot watch " + file.string());
        }
    }
    // Blocks until the file was opened; throws after 10 s so that a faulty test fails instead
    // of hanging.
    void wait() const {
        pollfd ready{.fd = watcher_.get(), .events = POLLIN, .revents = 0};
        if (::poll(&ready, 1, 10'000) != 1) {
            throw std::runtime_error("nobody opened " + file_.string());
        }
    }

  private:
    fs::path file_;
    UniqueFd watcher_;
};

// A small archive that decodes to 256 MiB after `lead`, and the digest of what it decodes to.
struct Bomb {
    std::string archive;
    std::string digest;
};

Bomb bomb(const std::string& lead = "") {
    const std::string zeros(64 << 20, '\0');
    const std::string stream = bzip2Of(zeros);
    Bomb made;
    Md5State md5;
    md5Reset(md5);
    if (!lead.empty()) {
        made.archive = bzip2Of(lead);
        md5Feed(md5, lead.data(), lead.size());
    }
    for (int part = 0; part < 4; ++part) {
        made.archive += stream;
        md5Feed(md5, zeros.data(), zeros.size());
    }
    made.digest = md5Text(md5Finish(md5));
    return made;
}

class PatchCancelTest : public PatchRunTest {
  public:
    // The cancel command: terminate, break the transfer, wait serving the hand-offs. It runs
    // as a step on the UI thread once the server has stalled, the way a click would arrive.
    void cancelWhenStalled(const std::shared_ptr<ThreadForDownLoad>& worker) {
        canceller_ = std::thread([this, worker] {
            server.waitUntilStalled();
            ui.post([this, worker] {
                worker->terminate();
                worker->disconnectHttp();
                worker->waitFor();
                cancelReturnedAfterEnd = worker->finished();
            });
        });
    }
    // The same once the worker has opened `file`.
    void cancelWhenOpened(const std::shared_ptr<ThreadForDownLoad>& worker, const fs::path& file) {
        canceller_ = std::thread([this, worker, watch = std::make_shared<OpenWatch>(file)] {
            watch->wait();
            ui.post([this, worker] {
                worker->terminate();
                worker->waitFor();
                cancelReturnedAfterEnd = worker->finished();
            });
        });
    }
    ~PatchCancelTest() override {
        if (canceller_.joinable()) {
            canceller_.join();
        }
    }

    bool cancelReturnedAfterEnd = false;

  private:
    std::thread canceller_;
};

TEST_F(PatchCancelTest, DuringVerificationWithNothingQueuedSkipsTheRest) {
    for (const char* name : {"\\a.txt", "\\b.txt", "\\c.txt"}) {
        writeClientFile(name, "same");
    }
    setPatchList(normalList({"\\a.txt;" + md5TextOf("same"), "\\b.txt;" + md5TextOf("same"),
                             "\\c.txt;" + md5TextOf("same")}));
    std::shared_ptr<ThreadForDownLoad> worker;
    window.onStep = [&](const std::string& step) {
        if (step.rfind("total", 0) == 0 && step != "total " + std::to_string(0.0)) {
            worker->terminate();
        }
    };

    worker = startWorker();
    worker->waitFor();

    // One progress step: the entries after the request take none.
    EXPECT_THAT(window.steps({"total"}),
                ElementsAre("total " + std::to_string(0.0), "total " + std::to_string(398.0 / 5),
                            "total " + std::to_string(398.0)));
    EXPECT_THAT(statusSteps(), ElementsAre("status Scan of files, please wait",
                                           "status Scan of files, please wait", "message 6"));
}

// The digest of a large file stops within a block: 64 GiB of holes would take minutes.
TEST_F(PatchCancelTest, DuringTheDigestOfALargeFileEndsCancelled) {
    const fs::path large = clientFile("\\large.dat");
    writeClientFile("\\large.dat", "");
    fs::resize_file(large, std::uint64_t{64} << 30);
    serveFile("\\large.dat", "new");
    setPatchList(normalList({"\\large.dat;" + md5TextOf("new"), "\\b.txt;" + md5TextOf("b")}));

    auto worker = startWorker();
    cancelWhenOpened(worker, large);
    worker->waitFor();

    EXPECT_TRUE(cancelReturnedAfterEnd);
    EXPECT_EQ(fs::file_size(large), std::uint64_t{64} << 30);
    EXPECT_THAT(statusSteps(), ElementsAre("status Scan of files, please wait",
                                           "status Scan of files, please wait", "message 6"));
    EXPECT_THAT(window.steps({"total"}),
                ElementsAre("total " + std::to_string(0.0), "total " + std::to_string(398.0)));
}

// What lies at the entries after the cancel is not looked at: no FIFO among them is even seen.
TEST_F(PatchCancelTest, DuringTheDigestLooksAtNoLaterEntry) {
    const testkit::LogCapture log;
    const fs::path large = clientFile("\\large.dat");
    writeClientFile("\\large.dat", "");
    fs::resize_file(large, std::uint64_t{64} << 30);
    std::vector<std::string> entries = {"\\large.dat;" + md5TextOf("new")};
    constexpr int kFifos = 200;
    for (int n = 0; n < kFifos; ++n) {
        const std::string name = "fifo" + std::to_string(n);
        ASSERT_EQ(::mkfifo(clientFile("\\" + name).c_str(), 0600), 0);
        entries.push_back("\\" + name + ";" + md5TextOf(name));
    }
    setPatchList(normalList(entries));

    auto worker = startWorker();
    cancelWhenOpened(worker, large);
    worker->waitFor();

    EXPECT_TRUE(cancelReturnedAfterEnd);
    const std::string text = log.text();
    std::size_t seen = 0;
    for (std::size_t at = text.find("not a regular file"); at != std::string::npos;
         at = text.find("not a regular file", at + 1)) {
        ++seen;
    }
    // Only the few looked at ahead while the large file's digest ran.
    EXPECT_LT(seen, kFifos / 4);
}

// A small archive that decodes to 256 MiB: the decode stops within a block once cancelled,
// keeps the target and removes its own file.
TEST_F(PatchCancelTest, DuringTheDecodeOfABombEndsCancelledAndKeepsTheTarget) {
    const Bomb made = bomb();
    writeFile(serverFile("\\bomb.dat"), made.archive);
    writeClientFile("\\bomb.dat", "old");
    setPatchList(normalList({"\\bomb.dat;" + made.digest}));
    std::shared_ptr<ThreadForDownLoad> worker;
    window.onStep = [&](const std::string& step) {
        if (step == "status Updating : bomb.dat") {
            worker->terminate();
        }
    };

    worker = startWorker();
    worker->waitFor();

    EXPECT_EQ(testkit::TempDir::read(clientFile("\\bomb.dat")), "old");
    EXPECT_EQ(clientFiles(), std::set<std::string>{"bomb.dat"});
    EXPECT_EQ(statusSteps().back(), "message 6");
}

// The next file decodes while the one before it still does: a cancel stops both, and neither
// target nor anything beside them changes.
TEST_F(PatchCancelTest, DuringTwoDecodesStopsBothAndKeepsBothTargets) {
    // Led by bytes that do not shrink, so that each archive is large enough to decode beside
    // the downloads.
    const Bomb made = bomb(testkit::randomBytes(32 << 10, 11));
    for (const char* name : {"\\bomb1.dat", "\\bomb2.dat"}) {
        writeFile(serverFile(name), made.archive);
        writeClientFile(name, "old");
    }
    setPatchList(normalList({"\\bomb1.dat;" + made.digest, "\\bomb2.dat;" + made.digest}));
    std::shared_ptr<ThreadForDownLoad> worker;
    // The second decode opens its target to hold it: both decodes then run.
    window.onStep = [&](const std::string& step) {
        if (step == "status Updating : bomb1.dat") {
            cancelWhenOpened(worker, clientFile("\\bomb2.dat"));
        }
    };

    worker = startWorker();
    worker->waitFor();

    EXPECT_TRUE(cancelReturnedAfterEnd);
    for (const char* name : {"\\bomb1.dat", "\\bomb2.dat"}) {
        EXPECT_TRUE(testkit::TempDir::read(clientFile(name)) == "old") << name;
    }
    EXPECT_EQ(clientFiles(), (std::set<std::string>{"bomb1.dat", "bomb2.dat"}));
    // The cancel came during the last file: the loop ends after it, as after any last file.
    EXPECT_THAT(
        statusSteps(),
        ElementsAre("status Scan of files, please wait", "status Download : bomb1.dat",
                    "status Updating : bomb1.dat", "status Download : bomb2.dat",
                    "status Updating : bomb2.dat", "status Updating : bomb2.dat", "message 6"));
}

TEST_F(PatchCancelTest, DuringVerificationAfterQueuingStopsBeforeTheFirstFile) {
    serveFile("\\a.txt", "a");
    serveFile("\\b.txt", "b");
    setPatchList(normalList({"\\a.txt;" + md5TextOf("a"), "\\b.txt;" + md5TextOf("b")}));
    std::shared_ptr<ThreadForDownLoad> worker;
    window.onStep = [&](const std::string& step) {
        if (step == "total " + std::to_string(398.0 / 4)) {
            worker->terminate();
        }
    };

    worker = startWorker();
    worker->waitFor();

    EXPECT_THAT(statusSteps(), ElementsAre("status Scan of files, please wait", "status Cancel",
                                           "status Cancel", "message 6"));
    EXPECT_EQ(requestCount("/dist/patchlist_3//a.txt.zip"), 0u);
    EXPECT_FALSE(fs::exists(clientFile("\\a.txt")));
}

TEST_F(PatchCancelTest, BetweenTwoFilesLeavesTheRemainingFilesAlone) {
    window.language = 0;
    for (const char* name : {"\\a.txt", "\\b.txt", "\\c.txt"}) {
        serveFile(name, name);
    }
    setPatchList(normalList({"\\a.txt;" + md5TextOf("\\a.txt"), "\\b.txt;" + md5TextOf("\\b.txt"),
                             "\\c.txt;" + md5TextOf("\\c.txt")}));
    std::shared_ptr<ThreadForDownLoad> worker;
    window.onStep = [&](const std::string& step) {
        if (step == "status Обновляю : a.txt") {
            worker->terminate();
        }
    };

    worker = startWorker();
    worker->waitFor();

    EXPECT_THAT(statusSteps(), ElementsAre("status Идет проверка файлов, пожалуйста подождите!",
                                           "status Скачиваю : a.txt", "status Обновляю : a.txt",
                                           "status Отмена", "status Отмена", "message 6"));
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\a.txt")), "\\a.txt");
    EXPECT_FALSE(fs::exists(clientFile("\\b.txt")));
    EXPECT_FALSE(fs::exists(clientFile("\\c.txt")));
    EXPECT_EQ(window.total, 398);
    EXPECT_EQ(window.log.back(), "unlock");
}

// One request at a time: the file after the cancel is never asked for (with several in flight
// it may be, and nothing of it stays: PatchInFlightTest).
TEST_F(PatchCancelTest, DuringAStalledDownloadBreaksItAndEndsCancelled) {
    window.requests = 1;
    const std::string content(200000, 'b');
    serveFile("\\a.txt", "a");
    const std::string compressed = bzip2Of(content);
    server.route("/dist/patchlist_3//b.txt.zip",
                 testkit::Reply{.body = compressed, .stallAfter = compressed.size() / 2});
    serveFile("\\c.txt", "c");
    writeClientFile("\\b.txt", "old b");
    setPatchList(normalList({"\\a.txt;" + md5TextOf("a"), "\\b.txt;" + md5TextOf(content),
                             "\\c.txt;" + md5TextOf("c")}));

    auto worker = startWorker();
    cancelWhenStalled(worker);
    worker->waitFor();

    EXPECT_TRUE(cancelReturnedAfterEnd);
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\a.txt")), "a");
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\b.txt")), "old b");
    EXPECT_EQ(clientFiles(), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(requestCount("/dist/patchlist_3//c.txt.zip"), 0u);
    const auto statuses = statusSteps();
    const std::vector<std::string> tail(statuses.end() - 3, statuses.end());
    EXPECT_THAT(tail, ElementsAre("status Cancel", "status Cancel", "message 6"));
    EXPECT_EQ(window.log.back(), "unlock");
}

TEST_F(PatchCancelTest, DuringAListFetchFailsTheRun) {
    server.route("/dist/patchlist_3//patchlist.patchl",
                 testkit::Reply{.body = normalList({"\\a.txt;X"}), .stallAfter = 5});
    window.messageId = 2;

    auto worker = startWorker();
    cancelWhenStalled(worker);
    worker->waitFor();

    EXPECT_TRUE(cancelReturnedAfterEnd);
    EXPECT_THAT(statusSteps(), ElementsAre("status Error, please try late again"));
    EXPECT_EQ(window.messageId.load(), 2);
    EXPECT_EQ(window.total, 398);
    EXPECT_EQ(window.log.back(), "unlock");
}

}  // namespace
}  // namespace corvane::patchtest
