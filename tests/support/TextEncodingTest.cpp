/*
 * Checks the conversions between UTF-8 and code page 866 and the UTF-8 primitives appendUtf8 and
 * decodeUtf8. Table cases fix the bytes of toCp866 and the verdict of fitsCp866, and a loop over
 * the 256 byte values ties fromCp866 to toCp866. decodeUtf8 reports through its result whether a
 * character was found and moves the position it is given, so the tests check both.
 */
#include "support/TextEncoding.h"

#include <set>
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
    // No case's text holds a '?' of its own: one in the bytes is a character that was lost.
    EXPECT_EQ(fitsCp866(GetParam().utf8), GetParam().cp866.find('?') == std::string::npos);
}

// Each row serves both functions, so a new one must not have a '?' in its text, or the expected
// verdict of fitsCp866 comes out wrong. Malformed bytes are lost one by one: "\xf4\x90\x80\x80"
// would be 0x110000, one past the last code point, and gives four '?'.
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

// Code page 866 gives a character to each of its 256 bytes, so decoding cannot fail and encoding
// the result must lead back to the same byte.
TEST(Cp866, EveryByteDecodesToItsOwnCharacterAndEncodesBack) {
    std::set<std::string> characters;
    for (int byte = 0; byte < 256; ++byte) {
        const std::string original(1, static_cast<char>(byte));
        const std::string utf8 = fromCp866(original);
        std::size_t pos = 0;
        EXPECT_TRUE(decodeUtf8(utf8, pos).has_value()) << byte;
        // The position after one decoding step must be the end of the string; a byte that decoded
        // to two characters would stop short of it.
        EXPECT_EQ(pos, utf8.size()) << "one character for byte " << byte;
        EXPECT_EQ(toCp866(utf8), original) << byte;
        characters.insert(utf8);
    }
    // The set drops duplicates, so 256 entries mean that no two bytes share a character.
    EXPECT_EQ(characters.size(), 256u);
    // Fixed texts are needed beside the loop: a table with two entries swapped would still pass
    // the round trip.
    EXPECT_EQ(fromCp866("\x88\xA2\xA0\xAD"), "Иван");
    EXPECT_EQ(fromCp866("\xb0\xdb\xf0\xff"), "░█Ё\u00a0");
}

struct CodePointCase {
    const char* name;
    char32_t codePoint;
    std::string utf8;
};

class Utf8CodePoints : public testing::TestWithParam<CodePointCase> {};

// The expected bytes come from the table in both directions, so a mistake shared by the encoder
// and the decoder cannot cancel out.
TEST_P(Utf8CodePoints, EncodeAndDecodeAgree) {
    std::string encoded;
    appendUtf8(encoded, GetParam().codePoint);
    EXPECT_EQ(encoded, GetParam().utf8);
    std::size_t pos = 0;
    // An empty result is unequal to any code point, so a sequence refused by mistake fails here
    // too.
    EXPECT_EQ(decodeUtf8(GetParam().utf8, pos), GetParam().codePoint);
    EXPECT_EQ(pos, GetParam().utf8.size());
}

// The rows stand in pairs on both sides of a change in length: 0x7F takes one byte and 0x80 two,
// 0x7FF two and 0x800 three, 0xFFFF three and 0x10000 four. The last row is the highest code point
// there is.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Utf8CodePoints,
    testing::Values(CodePointCase{"lastOneByte", 0x7F, "\x7f"},
                    CodePointCase{"firstTwoBytes", 0x80, "\xc2\x80"},
                    CodePointCase{"lastTwoBytes", 0x7FF, "\xdf\xbf"},
                    CodePointCase{"firstThreeBytes", 0x800, "\xe0\xa0\x80"},
                    CodePointCase{"lastThreeBytes", 0xFFFF, "\xef\xbf\xbf"},
                    CodePointCase{"firstFourBytes", 0x10000, "\xf0\x90\x80\x80"},
                    CodePointCase{"lastCodePoint", 0x10FFFF, "\xf4\x8f\xbf\xbf"}),
    [](const testing::TestParamInfo<CodePointCase>& info) { return info.param.name; });

// The lead byte 0xE2 asks for two more bytes and finds one, yet the position moves by 1, not 2.
// 0x84 is then tried by itself and fails as well, and 'z' is still found. Skipping more could
// swallow a good character after a broken one.
TEST(Utf8, AnInvalidSequenceSkipsOneByte) {
    const std::string text = "\xe2\x84z";
    std::size_t pos = 0;
    EXPECT_FALSE(decodeUtf8(text, pos).has_value());
    EXPECT_EQ(pos, 1u);
    EXPECT_FALSE(decodeUtf8(text, pos).has_value());
    EXPECT_EQ(decodeUtf8(text, pos), U'z');
    EXPECT_EQ(pos, text.size());
}

}  // namespace
}  // namespace corvane
