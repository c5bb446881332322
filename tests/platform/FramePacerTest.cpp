#include "platform/FramePacer.h"

#include <gtest/gtest.h>

#include <vector>

#include "testkit/ManualClock.h"

namespace corvane {
namespace {

constexpr double kRefresh = 1.0 / 60;

class FramePacerTest : public ::testing::Test {
  protected:
    testkit::ManualClock clock;
    FramePacer pacer{clock, kRefresh};
};

TEST_F(FramePacerTest, NothingChangedIsNeverDue) {
    EXPECT_FALSE(pacer.due());
    clock.advance(10);
    EXPECT_FALSE(pacer.due());
    pacer.shown();
    clock.advance(10);
    EXPECT_FALSE(pacer.due());
}

TEST_F(FramePacerTest, FirstChangeIsDueAtOnceAndTheNextOneInterval) {
    pacer.markChanged();
    EXPECT_TRUE(pacer.due());
    EXPECT_EQ(pacer.secondsUntilDue(), 0);
    pacer.shown();
    EXPECT_FALSE(pacer.owed());

    clock.advance(0.004);
    pacer.markChanged();
    EXPECT_FALSE(pacer.due());
    EXPECT_NEAR(pacer.secondsUntilDue(), kRefresh - 0.004, 1e-9);
    clock.advance(kRefresh - 0.004 + 1e-9);
    EXPECT_TRUE(pacer.due());
}

// One second of hand-offs every 50 us, each changing the scene; the window shows whatever is
// due after each one. Repaints come at most once per refresh interval, and the last change is
// still owed after the burst, so it is shown at the next refresh and never lost.
TEST_F(FramePacerTest, BurstOfChangesShowsAtMostOncePerInterval) {
    std::vector<double> shownAt;
    for (int handOff = 0; handOff < 20000; ++handOff) {
        pacer.markChanged();
        if (pacer.due()) {
            pacer.shown();
            shownAt.push_back(clock.now());
        }
        clock.advance(50e-6);
    }
    ASSERT_FALSE(shownAt.empty());
    EXPECT_LE(shownAt.size(), 61u);
    EXPECT_GE(shownAt.size(), 55u);
    for (std::size_t n = 1; n < shownAt.size(); ++n) {
        EXPECT_GE(shownAt[n] - shownAt[n - 1], kRefresh - 1e-9);
    }
    EXPECT_TRUE(pacer.owed());
    clock.advance(pacer.secondsUntilDue() + 1e-9);
    EXPECT_TRUE(pacer.due());
}

}  // namespace
}  // namespace corvane
