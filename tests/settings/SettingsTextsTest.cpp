#include "settings/SettingsTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

struct StampCase {
    const char* name;
    const char* stored;
    int language;
    const char* shown;
};

class ShownLastUpdate : public testing::TestWithParam<StampCase> {};

// The tests run in the C locale, whose stamp is month/day/two-digit year and a 24-hour time.
TEST_P(ShownLastUpdate, RussianRewritesAStampAndLeavesEverythingElseAsStored) {
    EXPECT_EQ(shownLastUpdate(GetParam().stored, GetParam().language), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, ShownLastUpdate,
    testing::Values(
        StampCase{"RussianDayFirstFullYear", "12/18/26 14:03:00", 0, "18.12.2026 14:03:00"},
        StampCase{"RussianLastCenturyYear", "01/02/99 00:00:59", 0, "02.01.1999 00:00:59"},
        StampCase{"EnglishAsStored", "12/18/26 14:03:00", 1, "12/18/26 14:03:00"},
        StampCase{"OtherLanguageAsStored", "12/18/26 14:03:00", 2, "12/18/26 14:03:00"},
        StampCase{"RussianUnknown", "unknown", 0, "неизвестно"},
        StampCase{"EnglishUnknown", "unknown", 1, "unknown"},
        StampCase{"RussianNoStamp", "2024.05.01 10:00:00", 0, "2024.05.01 10:00:00"},
        StampCase{"RussianTrailingText", "12/18/26 14:03:00 UTC", 0, "12/18/26 14:03:00 UTC"},
        StampCase{"RussianImpossibleMonth", "13/18/26 14:03:00", 0, "13/18/26 14:03:00"},
        StampCase{"RussianEmpty", "", 0, ""}),
    [](const testing::TestParamInfo<StampCase>& info) { return info.param.name; });

}  // namespace
}  // namespace corvane
