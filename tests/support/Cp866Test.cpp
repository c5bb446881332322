/*
 * Feeds UTF-8 strings to toCp866 and compares the result byte for byte with the expected code page
 * 866 text. The table covers both ends of the letter runs, the signs and box drawing, and then
 * input that has no CP866 form, which must come out as '?'.
 */
#include "support/Cp866.h"

#include <string>

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct EncodingCase {
    const char* name;
    std::string utf8;
    std::string cp866;
};

class Cp866Encoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(Cp866Encoding, ConvertsTheText) {
    EXPECT_EQ(toCp866(GetParam().utf8), GetParam().cp866);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Cp866Encoding,
    testing::Values(EncodingCase{"ascii", "cd /d \"%UserProfile%\"\r\n~\x7f",
                                 "cd /d \"%UserProfile%\"\r\n~\x7f"},
                    EncodingCase{"nulKept", std::string("a\0b", 3), std::string("a\0b", 3)},
                    EncodingCase{"capitalsFirstAndLast", "АЯ", "\x80\x9f"},
                    EncodingCase{"smallAtoP", "ап", "\xa0\xaf"},
                    EncodingCase{"smallRtoYa", "ря", "\xe0\xef"},
                    EncodingCase{"word", "Привет", "\x8f\xe0\xa8\xa2\xa5\xe2"},
                    EncodingCase{"yoAndUkrainianBelarusian", "ЁёЄєЇїЎў",
                                 "\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7"},
                    EncodingCase{"signs", "°∙·√№¤■\u00a0", "\xf8\xf9\xfa\xfb\xfc\xfd\xfe\xff"},
                    EncodingCase{"shades", "░▒▓", "\xb0\xb1\xb2"},
                    EncodingCase{"boxDrawing", "│┤╡╬╧▀┘┌█", "\xb3\xb4\xb5\xce\xcf\xdf\xd9\xda\xdb"},
                    EncodingCase{"missingLetters", "é€Ωі", "????"},
                    EncodingCase{"outsideTheBasicPlane", "a😀b", "a?b"},
                    EncodingCase{"strayContinuationByte", "a\x80z", "a?z"},
                    EncodingCase{"truncatedSequence", "\xd0", "?"},
                    EncodingCase{"truncatedBeforeAscii", "\xe2\x84z", "??z"},
                    EncodingCase{"overlongSlash", "\xc0\xaf", "??"},
                    EncodingCase{"surrogate", "\xed\xa0\x80", "???"},
                    EncodingCase{"aboveUnicode", "\xf4\x90\x80\x80", "????"},
                    EncodingCase{"invalidLeadByte", "\xff\xfe", "??"}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace corvane
