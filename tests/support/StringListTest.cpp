/*
 * Checks how StringList splits a text into lines and joins them again. Splitting accepts CR LF, a
 * lone CR and a lone LF as one break each, while joining writes CR LF after every line, so a text
 * may change its breaks but keeps its lines.
 */
#include "support/StringList.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct LineCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

class StringListLines : public testing::TestWithParam<LineCase> {};

TEST_P(StringListLines, SplitsTheText) {
    StringList list;
    // The line added first must be gone afterwards: setText replaces the content and does not
    // append to it.
    list.add("left over");
    list.setText(GetParam().text);
    EXPECT_EQ(list.lines(), GetParam().lines);
}

// A CR takes a following LF with it, but not the reverse: "\r\r\n" is two breaks, and so is
// "\n\r". A break ends a line, so a final one opens no further line. The text stops at the first
// NUL.
INSTANTIATE_TEST_SUITE_P(
    Breaks, StringListLines,
    testing::Values(LineCase{"empty", "", {}}, LineCase{"noBreak", "one", {"one"}},
                    LineCase{"crLf", "one\r\ntwo", {"one", "two"}},
                    LineCase{"loneCr", "one\rtwo", {"one", "two"}},
                    LineCase{"loneLf", "one\ntwo", {"one", "two"}},
                    LineCase{"lfCrIsTwoBreaks", "one\n\rtwo", {"one", "", "two"}},
                    LineCase{"crCrLf", "one\r\r\ntwo", {"one", "", "two"}},
                    LineCase{"finalBreakAddsNoLine", "one\r\ntwo\r\n", {"one", "two"}},
                    LineCase{"finalLoneCr", "one\r", {"one"}}, LineCase{"onlyABreak", "\r\n", {""}},
                    LineCase{"emptyLinesKept", "\n\none\n\n", {"", "", "one", ""}},
                    LineCase{"blanksKept", " one \t\n", {" one \t"}},
                    LineCase{
                        "nulEndsTheText", std::string("one\ntwo\0three\n", 14), {"one", "two"}},
                    LineCase{"nulAtStart", std::string("\0one", 4), {}}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(StringListText, EveryLineEndsWithCrLf) {
    StringList list;
    EXPECT_EQ(list.text(), "");
    list.setText("one\ntwo\r\rthree");
    EXPECT_EQ(list.text(), "one\r\ntwo\r\n\r\nthree\r\n");
    // Reading its own output back must keep the four lines, the empty third one included, and must
    // not add a fifth for the final CR LF.
    list.setText(list.text());
    EXPECT_EQ(list.count(), 4u);
}

}  // namespace
}  // namespace corvane
