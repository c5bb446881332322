#include <gtest/gtest.h>

#include <sstream>

#include "platform/Registry.h"
#include "testkit/ManualClock.h"
#include "testkit/TempDir.h"
#include "tools/patch/ConsoleText.h"
#include "tools/patch/ConsoleWindow.h"

namespace corvane {
namespace {

struct TextCase {
    const char* name;
    std::string text;
    std::string json;
    std::string terminal;
};

class ConsoleTexts : public testing::TestWithParam<TextCase> {};

TEST_P(ConsoleTexts, KeepOutsideTextInert) {
    EXPECT_EQ(jsonString(GetParam().text), GetParam().json);
    EXPECT_EQ(terminalSafe(GetParam().text), GetParam().terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleTexts,
    testing::Values(TextCase{"Plain", "Download : a.txt", "\"Download : a.txt\"",
                             "Download : a.txt"},
                    TextCase{"QuoteAndBackslash", "a\"b\\c", R"("a\"b\\c")", "a\"b\\c"},
                    TextCase{"Cyrillic", "Отмена", "\"Отмена\"", "Отмена"},
                    TextCase{"EscapeSequence", "x\x1b[2Jy\n", R"("x\u001b[2Jy\n")", "x?[2Jy?"},
                    TextCase{"NotUtf8", "a\xE9z", "\"a\xEF\xBF\xBDz\"", "a\xE9z"},
                    TextCase{"CutSequence", "a\xD0", "\"a\xEF\xBF\xBD\"", "a\xD0"},
                    TextCase{"Overlong", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xC0\xAF"},
                    TextCase{"Surrogate", "\xED\xA0\x80",
                             "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xED\xA0\x80"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

class ConsoleWindowTest : public testing::Test {
  public:
    ConsoleWindowTest() : registry(temp.path() / "user.reg"), store(registry) {}

    ConsoleWindow make(ConsoleMode mode) {
        return ConsoleWindow(
            out, mode, clock, store,
            ConsoleRun{3, "http://h/patchlist_3/", false, 1, kDefaultRequestsInFlight, {}});
    }

    testkit::TempDir temp;
    Registry registry;
    ConfigStore store;
    testkit::ManualClock clock;
    std::ostringstream out;
};

TEST_F(ConsoleWindowTest, ExitStatusFollowsTheOutcome) {
    struct Case {
        int messageId;
        bool showMessage;
        bool cancelRequested;
        int status;
    };
    for (const Case c :
         {Case{4, true, false, 0}, Case{7, true, false, 0}, Case{6, true, true, 130},
          Case{-1, false, true, 130}, Case{-1, false, false, 1}, Case{4, false, false, 1}}) {
        ConsoleWindow window = make(ConsoleMode::Lines);
        window.setStatus(c.messageId);
        if (c.showMessage) {
            window.showStatusMessage();
        }
        EXPECT_EQ(window.exitStatus(c.cancelRequested), c.status)
            << "message " << c.messageId << " shown " << c.showMessage;
    }
}

TransferProgress downloading(std::uint64_t bytes, std::uint64_t size, double rate, double left) {
    return TransferProgress{.stage = TransferProgress::Stage::Downloading,
                            .fileBytes = bytes,
                            .fileSize = size,
                            .doneBytes = bytes,
                            .bytesPerSecond = rate,
                            .secondsLeft = left};
}

// The progress line is redrawn in place, at most ten times a second, and gives way to each
// status line.
TEST_F(ConsoleWindowTest, TerminalShowsBytesRateAndTimeLeft) {
    ConsoleWindow window = make(ConsoleMode::Terminal);
    window.setTotalProgress(199);
    window.setFileProgress(0);
    window.showTransferProgress(downloading(1'000'000, 4'000'000, 0, -1));
    clock.advance(1);
    out.str("");
    window.showTransferProgress(downloading(2'000'000, 4'000'000, 2'000'000, 1));
    EXPECT_EQ(out.str(), "\r\033[K[ 50%] 2.0 of 4.0 MB · 2.0 MB/s · 1 s left");

    out.str("");
    clock.advance(0.05);
    window.showTransferProgress(downloading(3'000'000, 4'000'000, 2'000'000, 1));
    EXPECT_EQ(out.str(), "");

    window.showStatusText("Updating : a.txt");
    EXPECT_EQ(out.str().rfind("\r\033[KUpdating : a.txt\n", 0), 0U) << out.str();
    window.finish(0);
    EXPECT_EQ(out.str().substr(out.str().size() - 4), "\r\033[K");
}

// Every file that downloads gets its events, its last count among them, however short it is.
TEST_F(ConsoleWindowTest, JsonGivesEachFilesProgressWithSizesRateAndTimeLeft) {
    ConsoleWindow window = make(ConsoleMode::Json);
    for (int file = 0; file < 3; ++file) {
        window.setFileProgress(0);
        window.showTransferProgress(downloading(500, 1000, 0, -1));
        clock.advance(0.01);
        window.showTransferProgress(downloading(1000, 1000, 2'500'000, 0));
        window.setFileProgress(0);
        clock.advance(0.01);
    }
    const std::string events = out.str();
    std::size_t last = 0;
    for (std::size_t at = events.find("\"bytes\":1000,"); at != std::string::npos;
         at = events.find("\"bytes\":1000,", at + 1)) {
        ++last;
    }
    EXPECT_EQ(last, 3U) << events;
    EXPECT_NE(
        events.find("{\"event\":\"progress\",\"stage\":\"download\",\"file\":\"\",\"bytes\":1000,"
                    "\"size\":1000,\"done_bytes\":1000,\"total_bytes\":null,"
                    "\"bytes_per_second\":2500000,\"seconds_left\":0,\"total\":0.000}\n"),
        std::string::npos)
        << events;
}

TEST_F(ConsoleWindowTest, LinesCarryNoProgressAndNoRepeats) {
    ConsoleWindow window = make(ConsoleMode::Lines);
    window.showStatusText("Scan of files, please wait");
    window.showTransferProgress(downloading(10, 20, 0, -1));
    window.setFileProgress(398);
    window.showStatusText("Scan of files, please wait");
    window.setStatus(7);
    window.showStatusMessage();
    window.finish(0);
    EXPECT_EQ(out.str(), "Scan of files, please wait\nYour patch is up to date.\n");
}

}  // namespace
}  // namespace corvane
