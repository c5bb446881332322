#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "PatchRunFixture.h"

namespace corvane::patchtest {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Large enough that its decode runs beside the next download.
std::string largeContent() {
    return testkit::randomBytes(100000, 3);
}

// Long enough to decode that the next file's download begins, and its decode starts, well
// before this decode ends.
std::string slowContent() {
    return testkit::randomBytes(8 << 20, 5, 16);
}

class PatchOrderTest : public PatchRunTest {
  protected:
    void queue(const std::vector<std::pair<std::string, std::string>>& files) {
        std::string list = "[CRITICAL]\r\n[NORMAL]\r\n";
        for (const auto& [path, content] : files) {
            list += path + ";" + md5TextOf(content) + "\r\n";
        }
        setPatchList(list);
    }

    // Serves the content's archive damaged inside: `count` bytes inverted from `tenths` tenths
    // of its length on.
    void serveDamaged(const std::string& entryPath, const std::string& content, std::size_t tenths,
                      std::size_t count) {
        std::string archive = bzip2Of(content);
        const std::size_t from = archive.size() * tenths / 10;
        for (std::size_t at = from; at < from + count; ++at) {
            archive[at] = static_cast<char>(~archive[at]);
        }
        writeFile(serverFile(entryPath), archive);
    }

    // Whether anyone holds a whole-file lock on the file, as a decode holds its target from
    // its start to the rename; read from the system's lock table, so it takes no lock itself.
    static bool heldByADecode(const fs::path& file) {
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0) {
            return false;
        }
        const std::string inode = ":" + std::to_string(info.st_ino) + " ";
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // The status texts and total-bar steps from the update's reset of the total bar on.
    std::vector<std::string> updateSteps() const {
        const auto steps = window.steps({"status", "total"});
        const auto download = std::find_if(steps.begin(), steps.end(), [](const std::string& step) {
            return step.rfind("status Download : ", 0) == 0;
        });
        return download == steps.begin() ? steps
                                         : std::vector<std::string>(download - 1, steps.end());
    }

    // The update's texts are each file's download and updating texts in the list's order (the
    // last one shown once more at the end); the k-th step of the total bar comes after the
    // updating text of the k-th file, and the bar ends full.
    void expectListOrder(const std::vector<std::string>& names) const {
        std::vector<std::string> texts;
        for (const std::string& name : names) {
            texts.push_back("status Download : " + name);
            texts.push_back("status Updating : " + name);
        }
        texts.push_back(texts.back());
        const std::vector<std::string> steps = updateSteps();
        EXPECT_THAT(window.steps({"status"}), testing::IsSupersetOf(texts));
        std::vector<std::string> shown;
        std::size_t stepsSeen = 0;
        std::size_t updatesSeen = 0;
        for (std::size_t at = 1; at < steps.size(); ++at) {
            if (steps[at].rfind("status ", 0) == 0) {
                shown.push_back(steps[at]);
                updatesSeen += steps[at].rfind("status Updating : ", 0) == 0 ? 1 : 0;
                continue;
            }
            ++stepsSeen;
            if (stepsSeen <= names.size()) {
                EXPECT_EQ(steps[at], "total " + std::to_string(stepsSeen * 398.0 / names.size()));
                EXPECT_GE(updatesSeen, stepsSeen)
                    << "the step of " << names[stepsSeen - 1] << " before its updating text";
            }
        }
        EXPECT_EQ(shown, texts);
        EXPECT_EQ(steps.back(), "total " + std::to_string(398.0));
    }

    // The run ends on the error text: the texts shown first, then at most the texts of the
    // files after the failing one, in their order, then the error text.
    void expectEndsOnTheError(const std::vector<std::string>& first,
                              const std::vector<std::string>& later) const {
        const std::vector<std::string> shown = statusSteps();
        ASSERT_GT(shown.size(), first.size());
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + first.size()), first);
        EXPECT_EQ(shown.back(), "status Error, please try late again");
        std::vector<std::string> allowed;
        for (const std::string& name : later) {
            allowed.push_back("status Download : " + name);
            allowed.push_back("status Updating : " + name);
        }
        const std::vector<std::string> between(shown.begin() + first.size(), shown.end() - 1);
        ASSERT_LE(between.size(), allowed.size());
        EXPECT_EQ(between,
                  std::vector<std::string>(allowed.begin(), allowed.begin() + between.size()));
    }

    // When the file was last renamed into place (a rename changes a file's status time).
    static std::timespec renamedAt(const fs::path& file) {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0);
        return info.st_ctim;
    }
    static bool notBefore(const std::timespec& later, const std::timespec& earlier) {
        return later.tv_sec > earlier.tv_sec ||
               (later.tv_sec == earlier.tv_sec && later.tv_nsec >= earlier.tv_nsec);
    }

    // Each transfer's bar starts and ends at 0 between its download and update texts.
    void expectFileBarsBetweenTheTexts(const std::vector<std::string>& names) const {
        for (const std::string& name : names) {
            const std::vector<std::string> bar = window.fileBarDuring(name);
            ASSERT_GE(bar.size(), 2u) << name;
            EXPECT_EQ(bar.front(), "file " + std::to_string(0.0)) << name;
            EXPECT_EQ(bar.back(), "file " + std::to_string(0.0)) << name;
        }
    }
};

// Large files take their examiner a while, small ones behind them are done at once on the
// other: the queue and the total bar still follow the list.
TEST_F(PatchOrderTest, ParallelCheckQueuesInTheListsOrder) {
    const std::uint64_t large = 8u << 20;
    for (const char* name : {"\\large1.dat", "\\large2.dat"}) {
        writeClientFile(name, "");
        fs::resize_file(clientFile(name), large);
    }
    writeClientFile("\\same.txt", "same");
    writeClientFile("\\changed.txt", "old");
    const std::vector<std::pair<std::string, std::string>> listed = {
        {"\\large1.dat", "new large1"}, {"\\same.txt", "same"},
        {"\\missing1.txt", "m1"},       {"\\large2.dat", std::string(large, '\0')},
        {"\\changed.txt", "new"},       {"\\missing2.txt", "m2"}};
    for (const auto& [path, content] : listed) {
        if (content.size() < 100) {
            serveFile(path, content);
        }
    }
    queue(listed);
    // One request at a time: the requests show the queue's order.
    window.requests = 1;

    runWorker();

    const std::string area = "/dist/patchlist_3//";
    const auto asked = targets();
    EXPECT_THAT(
        std::vector<std::string>(asked.begin() + 4, asked.end()),
        ElementsAre(area + "patchlist.chunks", area + "large1.dat.zip", area + "missing1.txt.zip",
                    area + "changed.txt.zip", area + "missing2.txt.zip"));
    std::vector<std::string> steps = {"total " + std::to_string(0.0)};
    for (int step = 1; step <= 6; ++step) {
        steps.push_back("total " + std::to_string(step * 398.0 / 8));
    }
    const auto totals = window.steps({"total"});
    EXPECT_THAT(std::vector<std::string>(totals.begin(), totals.begin() + 7),
                ElementsAreArray(steps));
    EXPECT_EQ(fs::file_size(clientFile("\\large2.dat")), large);
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\large1.dat")), "new large1");
}

// The next file is asked for while the large one still decodes: each file's texts come in the
// list's order, and its step of the total bar once its decode has ended.
TEST_F(PatchOrderTest, NextDownloadOverlapsTheDecodeAndTheStepsKeepTheListOrder) {
    const std::string large = largeContent();
    serveFile("\\large.bin", large);
    serveFile("\\b.txt", "b");
    serveFile("\\c.txt", "c");
    queue({{"\\large.bin", large}, {"\\b.txt", "b"}, {"\\c.txt", "c"}});
    std::size_t nextAskedBeforeLargeStep = 0;
    std::size_t nextAskedBeforeSmallStep = 0;
    window.onStep = [&](const std::string& step) {
        if (step == "total " + std::to_string(398.0 / 3)) {
            nextAskedBeforeLargeStep = requestCount("/dist/patchlist_3//b.txt.zip");
        }
        if (step == "total " + std::to_string(2 * 398.0 / 3)) {
            nextAskedBeforeSmallStep = requestCount("/dist/patchlist_3//c.txt.zip");
        }
    };

    runWorker();

    EXPECT_EQ(nextAskedBeforeLargeStep, 1u);
    EXPECT_EQ(nextAskedBeforeSmallStep, 1u) << "a small file decodes while the next is asked for";
    const auto steps = window.steps({"status", "message", "total"});
    EXPECT_THAT(std::vector<std::string>(steps.begin(), steps.begin() + 6),
                ElementsAreArray(std::vector<std::string>{
                    "total " + std::to_string(0.0), "status Scan of files, please wait",
                    "total " + std::to_string(398.0 / 5), "total " + std::to_string(2 * 398.0 / 5),
                    "total " + std::to_string(3 * 398.0 / 5), "total " + std::to_string(0.0)}));
    expectListOrder({"large.bin", "b.txt", "c.txt"});
    EXPECT_EQ(steps[steps.size() - 2], "message 4");
    expectFileBarsBetweenTheTexts({"large.bin", "b.txt", "c.txt"});
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\large.bin")), large);
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\b.txt")), "b");
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\c.txt")), "c");
    EXPECT_EQ(window.messageId.load(), 4);
}

// A decode that fails while the next file downloads ends the run there: the next file may have
// shown its texts, but nothing of it stays.
TEST_F(PatchOrderTest, DecodeFailingBesideTheNextDownloadEndsTheRunBeforeIt) {
    const std::string large = largeContent();
    serveDamaged("\\large.bin", large, 5, 64);
    serveFile("\\b.txt", "b");
    queue({{"\\large.bin", large}, {"\\b.txt", "b"}});

    runWorker();

    expectEndsOnTheError({"status Scan of files, please wait", "status Download : large.bin",
                          "status Updating : large.bin"},
                         {"b.txt"});
    for (const char* left : {"\\large.bin", "\\large.bin.zip", "\\b.txt", "\\b.txt.zip"}) {
        EXPECT_FALSE(fs::exists(clientFile(left))) << left;
    }
    EXPECT_EQ(window.log.back(), "unlock");
}

// The next large file decodes while the one before it still does: its texts are shown at once,
// its step of the total bar follows that of the file before, and its target changes only after
// that file's.
TEST_F(PatchOrderTest, TwoDecodesAtOnceKeepTheStepsAndTheReplacementsInTheListsOrder) {
    const std::string slow = slowContent();
    const std::string next = largeContent();
    serveFile("\\slow.bin", slow);
    serveFile("\\next.bin", next);
    serveFile("\\c.txt", "c");
    writeClientFile("\\next.bin", "old next");
    queue({{"\\slow.bin", slow}, {"\\next.bin", next}, {"\\c.txt", "c"}});
    // At the next file's updating text the worker waits for this step while both decodes go
    // on: the step waits in turn until the next decode holds its target or the slow one is
    // done, since on a busy machine the next decode's thread may start a little later.
    bool bothDecoding = false;
    window.onStep = [&](const std::string& step) {
        if (step != "status Updating : next.bin") {
            return;
        }
        const auto givenUpAt = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!heldByADecode(clientFile("\\next.bin")) && !fs::exists(clientFile("\\slow.bin")) &&
               std::chrono::steady_clock::now() < givenUpAt) {
            std::this_thread::yield();
        }
        bothDecoding =
            heldByADecode(clientFile("\\next.bin")) && !fs::exists(clientFile("\\slow.bin"));
    };

    runWorker();

    EXPECT_TRUE(bothDecoding) << "the next file's decode had begun while the slow one ran";
    EXPECT_TRUE(
        notBefore(renamedAt(clientFile("\\next.bin")), renamedAt(clientFile("\\slow.bin"))));
    expectListOrder({"slow.bin", "next.bin", "c.txt"});
    expectFileBarsBetweenTheTexts({"slow.bin", "next.bin", "c.txt"});
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\slow.bin")), slow);
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\next.bin")), next);
    EXPECT_EQ(clientFiles(), (std::set<std::string>{"slow.bin", "next.bin", "c.txt"}));
    EXPECT_EQ(window.messageId.load(), 4);
}

// A file whose decode fails late ends the run while the next one downloads and decodes: the
// next one leaves nothing, its target as it was.
TEST_F(PatchOrderTest, DecodeFailingWhileTheNextDecodesLeavesNothingOfTheNext) {
    const std::string slow = slowContent();
    serveDamaged("\\slow.bin", slow, 9, 64);
    const std::string next = largeContent();
    serveFile("\\next.bin", next);
    writeClientFile("\\next.bin", "old next");
    queue({{"\\slow.bin", slow}, {"\\next.bin", next}});

    runWorker();

    expectEndsOnTheError({"status Scan of files, please wait", "status Download : slow.bin",
                          "status Updating : slow.bin"},
                         {"next.bin"});
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\next.bin")), "old next");
    EXPECT_EQ(clientFiles(), std::set<std::string>{"next.bin"});
    EXPECT_EQ(window.log.back(), "unlock");
}

// An entry listed twice is downloaded twice, one after the other: the second download waits
// for the first decode, which reads the archive that the second one would empty.
TEST_F(PatchOrderTest, EntryListedTwiceIsReplacedTwiceInTurn) {
    for (const std::string& content : {std::string("twice"), largeContent()}) {
        fs::remove_all(client);
        fs::create_directories(client);
        window.log.clear();
        serveFile("\\twice.bin", content);
        queue({{"\\twice.bin", content}, {"\\twice.bin", content}, {"\\c.txt", "c"}});
        serveFile("\\c.txt", "c");

        runWorker();

        SCOPED_TRACE(std::to_string(content.size()) + " bytes");
        expectListOrder({"twice.bin", "twice.bin", "c.txt"});
        EXPECT_EQ(testkit::TempDir::read(clientFile("\\twice.bin")), content);
        EXPECT_EQ(clientFiles(), (std::set<std::string>{"twice.bin", "c.txt"}));
        EXPECT_EQ(window.messageId.load(), 4);
    }
}

// A small file found damaged while the next one is asked for ends the run: nothing of the next
// one stays, the folders made for it neither.
TEST_F(PatchOrderTest, SmallFileFailingWhileTheNextIsAskedForLeavesNothingOfTheNext) {
    const std::string small = testkit::randomBytes(4000, 7);
    serveDamaged("\\small.bin", small, 5, 16);
    serveFile("\\new\\deep\\b.txt", "b");
    queue({{"\\small.bin", small}, {"\\new\\deep\\b.txt", "b"}});

    runWorker();

    expectEndsOnTheError({"status Scan of files, please wait", "status Download : small.bin",
                          "status Updating : small.bin"},
                         {"b.txt"});
    EXPECT_FALSE(fs::exists(client / "new"));
    EXPECT_EQ(clientFiles(), std::set<std::string>{});
    EXPECT_EQ(window.log.back(), "unlock");
}

// The next file fails at once, while the file before it still decodes: the failure ends the run
// at its own turn, after the file before it was replaced and stepped, and its archive's fate is
// the one of its failure.
struct EarlyFailureCase {
    const char* name;
    std::function<void(PatchOrderTest&)> arrange;
    bool archiveKept;
};

class EarlyFailureTest : public PatchOrderTest,
                         public testing::WithParamInterface<EarlyFailureCase> {};

TEST_P(EarlyFailureTest, IsReportedAtItsTurn) {
    const std::string slow = slowContent();
    serveFile("\\slow.bin", slow);
    serveFile("\\c.txt", "c");
    writeClientFile("\\next.bin", "old next");
    GetParam().arrange(*this);
    queue({{"\\slow.bin", slow}, {"\\next.bin", largeContent()}, {"\\c.txt", "c"}});

    runWorker();

    expectEndsOnTheError(
        {"status Scan of files, please wait", "status Download : slow.bin",
         "status Updating : slow.bin", "status Download : next.bin", "status Updating : next.bin"},
        {"c.txt"});
    const auto totals = window.steps({"total", "status Error"});
    EXPECT_THAT(
        std::vector<std::string>(totals.end() - 3, totals.end()),
        ElementsAre("total " + std::to_string(398.0 / 3), "status Error, please try late again",
                    "total " + std::to_string(398.0)));
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\slow.bin")), slow);
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\next.bin")), "old next");
    std::set<std::string> left = {"slow.bin", "next.bin"};
    if (GetParam().archiveKept) {
        left.insert("next.bin.zip");
        EXPECT_EQ(testkit::TempDir::read(clientFile("\\next.bin.zip")),
                  testkit::TempDir::read(serverFile("\\next.bin")));
    }
    EXPECT_EQ(clientFiles(), left);
}

INSTANTIATE_TEST_SUITE_P(
    NextFile, EarlyFailureTest,
    testing::Values(EarlyFailureCase{"ArchiveIsNotBzip2",
                                     [](PatchOrderTest& test) {
                                         writeFile(test.serverFile("\\next.bin"),
                                                   "<html>" + std::string(20000, ' ') + "</html>");
                                     },
                                     false},
                    EarlyFailureCase{"TargetHeldOpen",
                                     [](PatchOrderTest& test) {
                                         test.serveFile("\\next.bin", largeContent());
                                         // Held once the check is over, as by a game
                                         // started meanwhile.
                                         test.window.onStep = [&test](const std::string& step) {
                                             if (step == "status Download : slow.bin") {
                                                 test.holdOpen(test.clientFile("\\next.bin"));
                                             }
                                         };
                                     },
                                     true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::patchtest
