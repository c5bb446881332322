#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch/LineSeparetor.h"
#include "patch/PatchList.h"

namespace corvane {
namespace {

std::vector<std::string> linesOf(const StringList& list) {
    return list.lines();
}

struct SeparateCase {
    const char* name;
    std::string line;
    std::string first;
    std::string second;
};

class SeparateLineTest : public testing::TestWithParam<SeparateCase> {};

TEST_P(SeparateLineTest, GivesTwoStrings) {
    const StringList parts = separateLine(GetParam().line);
    ASSERT_EQ(parts.count(), 2u);
    EXPECT_EQ(parts[0], GetParam().first);
    EXPECT_EQ(parts[1], GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SeparateLineTest,
    testing::Values(SeparateCase{"Entry", "\\a\\b.txt;ABC", "\\a\\b.txt", "ABC"},
                    SeparateCase{"FurtherSeparatorsStayInSecond", "\\a;B;C", "\\a", "B;C"},
                    SeparateCase{"NoSeparator", "]", "", "]"}, SeparateCase{"Empty", "", "", ""},
                    SeparateCase{"LeadingSeparator", ";D", "", "D"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CutCase {
    const char* name;
    std::string text;
    std::vector<std::string> critical;
    std::vector<std::string> normal;
};

class CutPatchListTest : public testing::TestWithParam<CutCase> {};

TEST_P(CutPatchListTest, CutsBothSections) {
    const PatchListCuts cuts = cutPatchList(GetParam().text);
    EXPECT_EQ(linesOf(cuts.critical), GetParam().critical);
    EXPECT_EQ(linesOf(cuts.normal), GetParam().normal);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CutPatchListTest,
    testing::Values(
        CutCase{"Sections",
                "[CRITICAL]\r\n\\c1;A\r\n\\c2;B\r\n[NORMAL]\r\n\\n1;C\r\n",
                {"\\c1;A", "\\c2;B"},
                {"\\c1;A", "\\c2;B", "\\n1;C"}},
        CutCase{"NoNormalMarker", "[CRITICAL]\r\n\\c1;A\r\n", {}, {"]", "\\c1;A"}},
        CutCase{"EmptyText", "", {}, {}},
        CutCase{"EmptyCriticalSection", "[CRITICAL]\r\n[NORMAL]\r\n\\n1;C\r\n", {}, {"\\n1;C"}},
        // A shorter marker line loses characters of the first entry; a longer one leaves its
        // last character as a line of its own.
        CutCase{"ShortMarker", "[CRIT]\r\n\\c1;A\r\n[NORMAL]\r\n", {"1;A"}, {"1;A"}},
        CutCase{"SevenCharacterMarker", "[CRITI]\r\n\\c1;A\r\n[NORMAL]\r\n", {"c1;A"}, {"c1;A"}},
        CutCase{"LongMarker",
                "[CRITICAL!]\r\n\\c1;A\r\n[NORMAL]\r\n",
                {"]", "\\c1;A"},
                {"]", "\\c1;A"}},
        CutCase{"EntryInBothSections",
                "[CRITICAL]\r\n\\x;A\r\n[NORMAL]\r\n\\x;A\r\n",
                {"\\x;A"},
                {"\\x;A", "\\x;A"}},
        // Only bytes below 33 are trimmed: the UTF-8 bytes of a Cyrillic name stay.
        CutCase{"TrimKeepsMultiByteNames",
                "[CRITICAL]\r\n \t\\д;A \r\n[NORMAL]\r\n\\ж\r\n",
                {"\\д;A"},
                {"\\д;A", "\\ж"}},
        CutCase{"MarkerAtEnd", "[CRITICAL]\r\n\\c;A\r\n[NORMAL]", {"\\c;A"}, {"\\c;A"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
