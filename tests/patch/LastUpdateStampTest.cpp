#include <gtest/gtest.h>

#include <ctime>

#include "patch/LastUpdateStamp.h"

namespace corvane {
namespace {

// In the classic locale the short date is MM/DD/YY and the long time HH:MM:SS.
TEST(LastUpdateStampTest, DateBlankTimeOfTheLocalMoment) {
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 13;
    local.tm_min = 4;
    local.tm_sec = 5;
    local.tm_isdst = -1;
    const auto moment = std::chrono::system_clock::from_time_t(std::mktime(&local));

    EXPECT_EQ(lastUpdateStamp(moment), "01/02/24 13:04:05");
}

}  // namespace
}  // namespace corvane
