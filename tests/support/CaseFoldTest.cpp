/*
 * Compares the keys that caseFoldKey gives for two names and checks whether they are equal as the
 * table row says. No key is compared with a literal, so the form of a key may change as long as
 * the same pairs keep matching.
 */
#include "support/CaseFold.h"

#include <string>

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct FoldCase {
    const char* name;
    std::string a;
    std::string b;
    bool sameKey;
};

class CaseFoldKeyTest : public testing::TestWithParam<FoldCase> {};

TEST_P(CaseFoldKeyTest, EqualOnlyForNamesThatDifferByCase) {
    EXPECT_EQ(caseFoldKey(GetParam().a) == caseFoldKey(GetParam().b), GetParam().sameKey);
}

// Signs that lie 0x20 apart, as 'A' and 'a' do, must not fold: '@' (0x40) and '`' (0x60), or '×'
// (0xD7) and '÷' (0xF7). A byte that is not UTF-8 stays as it is, while the ASCII letters around
// it still fold.
INSTANTIATE_TEST_SUITE_P(
    Table, CaseFoldKeyTest,
    testing::Values(FoldCase{"Ascii", "Data\\X.PAK", "data\\x.pak", true},
                    FoldCase{"AsciiNeighboursOfTheLetters", "@[`{", "`{@[", false},
                    FoldCase{"Latin1", "ÀÉÞ", "àéþ", true},
                    FoldCase{"Latin1SignsAreNoLetters", "×", "÷", false},
                    FoldCase{"Greek", "ΑΛΦΑ Ω", "αλφα ω", true},
                    FoldCase{"Cyrillic", "ДАННЫЕ АЯ", "данные ая", true},
                    FoldCase{"CyrillicYoAndDje", "ЁЂЏ", "ёђџ", true},
                    FoldCase{"NotUtf8MatchesOnlyItself", "caf\xE9", "CAF\xE9", true},
                    FoldCase{"NotUtf8IsNoCharacter", "caf\xE9", "café", false},
                    FoldCase{"CutSequenceIsNoCharacter", "\xC3", "Ã", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
