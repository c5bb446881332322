/*
 * Covers the line of text that reports a transfer and the meter that measures it. The meter turns
 * byte counts and clock readings into a TransferProgress, and progressLineText words such a value
 * according to its stage and a language number. The line tests fill in the structure by hand,
 * while the meter test drives a clock that moves only when told to, so its rates can be worked out
 * exactly.
 */
#include "patch/ProgressLine.h"

#include <gtest/gtest.h>

#include <string>

#include "patch/TransferMeter.h"
#include "testkit/ManualClock.h"

namespace corvane {
namespace {

using Stage = TransferProgress::Stage;

struct LineCase {
    const char* name;
    // In these cases 0 gives Russian, with a decimal comma, and 1 gives English.
    int language;
    TransferProgress progress;
    const char* line;
};

class ProgressLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineTest, SaysHowMuchHowFastHowLong) {
    EXPECT_EQ(progressLineText(GetParam().language, GetParam().progress), GetParam().line);
}

// The run's figures are used when its total is known; otherwise the file's are, and with no file
// size either only the bytes so far appear. Units are decimal: 310'500'000 bytes are 310.5 MB,
// with no decimals for KB, one for MB and two for GB. 92 seconds read 1 min 32 s, while 5000 are 1
// h 23 min with the remaining 20 seconds dropped. 0.7 seconds show as 1 s. A default progress
// gives an empty line.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressLineTest,
    testing::Values(LineCase{"RunOfKnownSize",
                             1,
                             {.stage = Stage::Downloading,
                              .fileBytes = 1'000'000,
                              .fileSize = 6'000'000,
                              .doneBytes = 42'000'000,
                              .totalBytes = 310'500'000,
                              .bytesPerSecond = 2'900'000,
                              .secondsLeft = 92},
                             "42.0 of 310.5 MB · 2.9 MB/s · 1 min 32 s left"},
                    LineCase{"RussianRunOfKnownSize",
                             0,
                             {.stage = Stage::Downloading,
                              .doneBytes = 42'000'000,
                              .totalBytes = 310'500'000,
                              .bytesPerSecond = 2'900'000,
                              .secondsLeft = 92},
                             "42,0 из 310,5 МБ · 2,9 МБ/с · осталось 1 мин 32 с"},
                    LineCase{"FileWhenTheRunsSizeIsUnknown",
                             1,
                             {.stage = Stage::Downloading,
                              .fileBytes = 300'000,
                              .fileSize = 900'000,
                              .doneBytes = 5'300'000,
                              .bytesPerSecond = 850'000,
                              .secondsLeft = 0.7},
                             "300 of 900 KB · 850 KB/s · 1 s left"},
                    LineCase{"NoRateMeasuredYet",
                             1,
                             {.stage = Stage::Downloading, .fileBytes = 20'000, .fileSize = 0},
                             "20 KB"},
                    LineCase{"HoursLeft",
                             1,
                             {.stage = Stage::Downloading,
                              .fileBytes = 2'500'000'000,
                              .fileSize = 4'000'000'000,
                              .bytesPerSecond = 300'000,
                              .secondsLeft = 5000},
                             "2.50 of 4.00 GB · 300 KB/s · 1 h 23 min left"},
                    LineCase{"Unpacking",
                             1,
                             {.stage = Stage::Unpacking,
                              .fileName = "pack1.dat",
                              .fileBytes = 3'200'000,
                              .fileSize = 6'000'000},
                             "Unpacking pack1.dat 3.2 of 6.0 MB"},
                    LineCase{"RussianUnpacking",
                             0,
                             {.stage = Stage::Unpacking,
                              .fileName = "pack1.dat",
                              .fileBytes = 3'200'000,
                              .fileSize = 6'000'000},
                             "Распаковка pack1.dat 3,2 из 6,0 МБ"},
                    LineCase{"Nothing", 1, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The rate is that of the network bytes of the last few seconds: a file that came long ago
// counts no more, and bytes that stop coming make it fall.
TEST(TransferMeterTest, RateFollowsTheLastSecondsOfNetworkBytes) {
    testkit::ManualClock clock;
    // The second argument is the length of the window in seconds over which the rate is taken.
    TransferMeter meter(clock, 5);
    meter.beginFile(110'000'000);
    EXPECT_EQ(meter.downloading().bytesPerSecond, 0) << "no measure before any time passed";
    for (int second = 1; second <= 10; ++second) {
        clock.advance(1);
        // The meter is told the file's running total, not the bytes added since the last call.
        meter.fileBytes(static_cast<std::uint64_t>(second) * 10'000'000);
    }
    EXPECT_DOUBLE_EQ(meter.bytesPerSecond(), 10'000'000);
    for (int second = 1; second <= 10; ++second) {
        clock.advance(1);
        meter.fileBytes(100'000'000 + static_cast<std::uint64_t>(second) * 1'000'000);
    }
    // The last five seconds brought 1'000'000 bytes each, so the ten faster seconds before them
    // have left the window completely.
    EXPECT_DOUBLE_EQ(meter.bytesPerSecond(), 1'000'000);
    const TransferProgress progress = meter.downloading();
    EXPECT_EQ(progress.doneBytes, 110'000'000u);
    EXPECT_DOUBLE_EQ(progress.secondsLeft, 0) << "the file's bytes are all there";
    clock.advance(2.5);
    // The window now covers 2.5 seconds at 1'000'000 bytes and 2.5 without any: 2'500'000 / 5 =
    // 500'000. The rate falls with the clock alone, without a new call to fileBytes.
    EXPECT_DOUBLE_EQ(meter.bytesPerSecond(), 500'000) << "half the window without bytes";
    clock.advance(2.5);
    // Five seconds have passed since the last bytes, so the window is empty.
    EXPECT_DOUBLE_EQ(meter.bytesPerSecond(), 0);

    // After a long pause (the worker waited for decodes) only the bytes since count.
    meter.beginFile(2'000'000);
    clock.advance(20);
    meter.fileBytes(500'000);
    clock.advance(1);
    meter.fileBytes(1'000'000);
    // The 1'000'000 bytes of the new file are divided by the whole window of 5 seconds, not by the
    // one second between the two reports, which gives 200'000. The tolerance of 1 allows for
    // rounding.
    EXPECT_NEAR(meter.bytesPerSecond(), 1'000'000 / 5.0, 1);
    // beginFile restarts the file's own count but not the run's: 110'000'000 from the first file
    // and 1'000'000 from this one.
    EXPECT_EQ(meter.downloading().doneBytes, 111'000'000u);
    EXPECT_EQ(meter.downloading().fileBytes, 1'000'000u);
    // Half of the announced 2'000'000 bytes is still to come, so some time must remain.
    EXPECT_GT(meter.downloading().secondsLeft, 0);
}

}  // namespace
}  // namespace corvane
