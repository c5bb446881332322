/*
 * Pins down how the text of a patch list is taken apart and when it is refused. A line splits into
 * two strings and a text into a critical and a normal list, and both operations give a result for
 * odd input as well. Refusal is the job of patchListFault, which looks at the raw text before any
 * trimming and so reports bytes that cutting would hide.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "patch/LineSeparetor.h"
#include "patch/PatchList.h"

namespace corvane {
namespace {

// Turns the list into a vector, which the expectations can compare with a braced list and print on
// failure.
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
    // Two strings are required even for an empty line. ASSERT stops the test here, so the indexing
    // below does not run on a shorter list.
    ASSERT_EQ(parts.count(), 2u);
    EXPECT_EQ(parts[0], GetParam().first);
    EXPECT_EQ(parts[1], GetParam().second);
}

// The split is at the first semicolon: "\a;B;C" gives "\a" and "B;C". Without a semicolon the
// whole line becomes the second string and the first stays empty.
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
    // Holds the critical entries as well, ahead of the normal ones, so an entry listed in both
    // sections appears twice.
    std::vector<std::string> normal;
};

class CutPatchListTest : public testing::TestWithParam<CutCase> {};

TEST_P(CutPatchListTest, CutsBothSections) {
    const PatchListCuts cuts = cutPatchList(GetParam().text);
    EXPECT_EQ(linesOf(cuts.critical), GetParam().critical);
    EXPECT_EQ(linesOf(cuts.normal), GetParam().normal);
}

// The critical section starts after ten characters, the length of [CRITICAL], whatever those
// characters are. "[CRIT]" and its line end make eight, so two more go and "\c1;A" becomes "1;A";
// "[CRITICAL!]" has eleven, so its "]" remains as a line. Without a [NORMAL] marker the critical
// list is empty and the normal one starts after nine characters, which leaves the "]" of the
// marker.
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

struct FaultCase {
    const char* name;
    std::string text;
    // Without a value the text is expected to pass as a patch list.
    std::optional<std::string> fault;
};

class PatchListFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(PatchListFaultTest, RefusesWhatIsNoPatchList) {
    EXPECT_EQ(patchListFault(GetParam().text), GetParam().fault);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Texts, PatchListFaultTest,
    testing::Values(
        FaultCase{"List", "[CRITICAL]\r\n\\c;A\r\n[NORMAL]\r\n\\n;B\r\n", std::nullopt},
        // Lines that cutting skips or trims are no fault of the list's.
        FaultCase{"SkippedLines", "[CRITICAL]\r\n\r\n \t\r\n[NORMAL]\r\nno entry\r\n",
                  std::nullopt},
        FaultCase{"HtmlPage", "<html>[CRITICAL]</html>", "does not begin with [CRITICAL]"},
        FaultCase{"Empty", "", "does not begin with [CRITICAL]"},
        // A block of zeros where the host stopped writing: before the first normal entry, in
        // an entry, or as the file's tail, which cutting would trim away.
        FaultCase{"ZerosBeforeNormalEntries",
                  "[CRITICAL]\r\n\\c;A\r\n[NORMAL]\r\n\0\0\0\0\\n;B\r\n"s,
                  "holds a NUL byte at offset 28"},
        FaultCase{"NulInAnEntry", "[CRITICAL]\r\n\\c\0;A\r\n"s, "holds a NUL byte at offset 14"},
        FaultCase{"ZeroTail", "[CRITICAL]\r\n\\c;A\r\n[NORMAL]\r\n\0\0"s,
                  "holds a NUL byte at offset 28"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
