/*
 * Checks the text form of a registry hive in both directions. Text goes through parseHive into a
 * HiveKey tree, whose keys and values are then looked up; trees built by hand go through
 * formatHive, whose output is compared literally or parsed again. Raw file bytes pass through
 * decodeHiveBytes first, which yields the UTF-8 text that parseHive takes. Input that breaks a
 * rule must end in HiveFormatError at whichever of the three steps meets it. The small helpers
 * build values from raw bytes and compare type and data separately, so a failure names the value
 * and the part that differs.
 */
#include "platform/RegistryText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// Each int becomes one byte, so entries have to lie in 0 to 255; a larger one would silently lose
// its upper bits.
std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
    return std::vector<std::uint8_t>(list.begin(), list.end());
}

// Sets type and data independently, which allows combinations that RegValue::text does not build,
// such as a string with an odd number of bytes or a dword of two.
RegValue value(RegType type, std::vector<std::uint8_t> data) {
    RegValue v;
    v.type = type;
    v.data = std::move(data);
    return v;
}

// The ASSERT leaves only this helper: a missing value is reported without being dereferenced, and
// the calling test goes on to its next check.
void expectSameValue(const RegValue* actual, const RegValue& expected, const std::string& name) {
    ASSERT_NE(actual, nullptr) << name;
    EXPECT_EQ(actual->type, expected.type) << name;
    EXPECT_EQ(actual->data, expected.data) << name;
}

TEST(RegistryText, ReadsAHandWrittenHive) {
    // Departs on purpose from what formatHive writes: CRLF line ends, a comment line, the root in
    // lower case, spaces around an equals sign, a lone backslash and an indented continuation of a
    // hex list. All of it has to be accepted.
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; written by hand\r\n"
        "[hkey_current_user\\Software\\TavikUpdater\\Settings]\r\n"
        "\"ClientDirectory1\"=\"C:\\\\Games\\\\Tavik \\\"new\\\"\"\r\n"
        "\"odd \\\"name\\\"\" = \"D:\\Plain\"\r\n"
        "\"serverNum\"=dword:0000000a\r\n"
        "\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n"
        "\"Blob\"=hex:01,02,\\\r\n"
        "  03,ff\r\n"
        "@=\"default\"\r\n"
        "\"Empty\"=hex(1):\r\n";
    const HiveKey root = parseHive(text);
    const HiveKey* settings = root.find("Software\\TavikUpdater\\Settings");
    ASSERT_NE(settings, nullptr);
    // Paths start below the root, and the parents that have no section of their own in the text
    // exist all the same.
    EXPECT_EQ(root.subkeys().at(0).name(), "Software");
    expectSameValue(settings->findValue("ClientDirectory1"),
                    RegValue::text("C:\\Games\\Tavik \"new\""), "escapes");
    expectSameValue(settings->findValue("odd \"name\""), RegValue::text("D:\\Plain"),
                    "a lone backslash stands for itself");
    expectSameValue(settings->findValue("serverNum"), RegValue::dword(10), "dword");
    // The bytes 25 00 41 00 25 00 00 00 are "%A%" in UTF-16 with the low byte first, followed by a
    // two-byte zero terminator.
    expectSameValue(settings->findValue("Path"), RegValue::text("%A%", RegType::ExpandSz),
                    "hex(2)");
    expectSameValue(settings->findValue("Blob"), value(RegType::Binary, bytes({1, 2, 3, 255})),
                    "wrapped hex");
    expectSameValue(settings->findValue(""), RegValue::text("default"), "@");
    // An empty list gives a string value with no bytes at all, not even a terminator.
    expectSameValue(settings->findValue("Empty"), value(RegType::Sz, {}), "empty REG_SZ");
}

TEST(RegistryText, WritesTheStandardForm) {
    HiveKey root{std::string(kHiveRoot)};
    bool created = false;
    HiveKey& settings = root.create("Software\\TavikUpdater\\Settings", created);
    settings.setValue("Language", RegValue::text("1"));
    settings.setValue("ClientDirectory1", RegValue::text("C:\\Games\\\"x\""));
    settings.setValue("count", RegValue::dword(10));
    // Each key on the path gets its own section, including the two parents without values, and a
    // blank line closes each section. Values keep the order in which they were set. Every
    // backslash and quote is escaped, so C:\Games\"x" goes out as C:\\Games\\\"x\".
    EXPECT_EQ(formatHive(root),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software]\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\TavikUpdater]\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\TavikUpdater\\Settings]\n"
              "\"Language\"=\"1\"\n"
              "\"ClientDirectory1\"=\"C:\\\\Games\\\\\\\"x\\\"\"\n"
              "\"count\"=dword:0000000a\n"
              "\n");
}

// Values whose data the quoted form cannot hold go out as hex and come back byte for byte.
TEST(RegistryText, EveryValueSurvivesARoundTrip) {
    // Several rows have string types but data that is no proper string: a zero unit in the middle,
    // a missing terminator, three bytes that do not fill whole UTF-16 units, or D800, a high
    // surrogate without its partner, which has no valid UTF-8 form. Type 7 has to survive as a
    // bare number, and the 300 bytes force wrapped lines.
    const std::vector<std::pair<std::string, RegValue>> values = {
        {"plain", RegValue::text("Tavik")},
        {"empty text", RegValue::text("")},
        {"Кириллица ünï", RegValue::text("Путь \xF0\x9F\x98\x80")},
        {"line break", RegValue::text("one\r\ntwo")},
        {"zero inside", value(RegType::Sz, bytes({'a', 0, 0, 0, 'b', 0, 0, 0}))},
        {"no terminator", value(RegType::Sz, bytes({'a', 0}))},
        {"odd size", value(RegType::Sz, bytes({'a', 0, 0}))},
        {"no data", value(RegType::Sz, {})},
        {"unpaired surrogate", value(RegType::Sz, bytes({0x00, 0xD8, 0, 0}))},
        {"expand", RegValue::text("%USERPROFILE%\\x", RegType::ExpandSz)},
        {"dword", RegValue::dword(0xDEADBEEF)},
        {"short dword", value(RegType::Dword, bytes({1, 2}))},
        {"multi", value(static_cast<RegType>(7), bytes({'a', 0, 0, 0, 0, 0}))},
        {"long binary", value(RegType::Binary, std::vector<std::uint8_t>(300, 0xAB))},
        {"", RegValue::text("default value")},
    };
    HiveKey root{std::string(kHiveRoot)};
    bool created = false;
    HiveKey& key = root.create("Software\\Ключ", created);
    for (const auto& [name, v] : values) {
        key.setValue(name, v);
    }
    root.setValue("at the root", RegValue::text("r"));

    const std::string text = formatHive(root);
    // A round trip alone would also succeed if everything were written as hex, so the readable
    // form of ordinary text is checked here.
    for (const std::string& line :
         {std::string("\"plain\"=\"Tavik\""), std::string("\"long binary\"=hex:ab,ab")}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    const HiveKey back = parseHive(text);
    // Looked up in lower case although created with capitals: key names match without regard to
    // case, for Cyrillic letters as well.
    const HiveKey* backKey = back.find("software\\ключ");
    ASSERT_NE(backKey, nullptr);
    // The names in the table are all different, so an equal count means that none was dropped,
    // merged or invented.
    ASSERT_EQ(backKey->values().size(), values.size());
    for (const auto& [name, v] : values) {
        expectSameValue(backKey->findValue(name), v, name);
    }
    expectSameValue(back.findValue("at the root"), RegValue::text("r"), "root value");
}

TEST(RegistryText, LongHexLinesAreWrappedWithABackslash) {
    HiveKey root{std::string(kHiveRoot)};
    root.setValue("b", value(RegType::Binary, std::vector<std::uint8_t>(100, 1)));
    const std::string text = formatHive(root);
    std::size_t start = 0;
    std::size_t lines = 0;
    // The length leaves out the line feed but includes the trailing backslash of a wrapped line.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
        ++lines;
    }
    // Unwrapped, the output would have exactly five lines: header, blank, section, value, blank.
    // More than five therefore proves that the value was split.
    EXPECT_GT(lines, 5u);
}

TEST(RegistryText, DecodesUtf16WithByteOrderMarkAndUtf8) {
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\К]\r\n";
    std::string utf16 = "\xFF\xFE";
    for (char16_t unit : std::u16string(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                        u"[HKEY_CURRENT_USER\\К]\r\n")) {
        // Low byte first, as the mark FF FE announces: К is U+041A and becomes 1A 04.
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>(unit >> 8);
    }
    EXPECT_EQ(decodeHiveBytes(utf16), text);
    EXPECT_EQ(decodeHiveBytes("\xEF\xBB\xBF" + text), text);
    EXPECT_EQ(decodeHiveBytes(text), text);
    EXPECT_NE(parseHive(decodeHiveBytes(utf16)).find("к"), nullptr);
}

TEST(RegistryText, RefusesBytesThatAreNotText) {
    // One byte is left after the mark, which is half a UTF-16 unit.
    EXPECT_THROW(decodeHiveBytes("\xFF\xFE\x41"), HiveFormatError);
    // The length is passed because the literal contains zero bytes. Unit D800 needs a low
    // surrogate after it, but 0041 follows.
    EXPECT_THROW(decodeHiveBytes(std::string("\xFF\xFE\x00\xD8\x41\x00", 6)), HiveFormatError);
    // C3 opens a two-byte sequence, and 28 is no continuation byte.
    EXPECT_THROW(decodeHiveBytes("Windows \xC3\x28"), HiveFormatError);
    // An overlong encoding of the slash, which UTF-8 forbids.
    EXPECT_THROW(decodeHiveBytes("\xC0\xAF"), HiveFormatError);
}

// The name becomes part of the test's name, so it must be unique and consist of letters, digits or
// underscores.
struct BadHive {
    const char* name;
    const char* text;
};

class RegistryTextErrors : public testing::TestWithParam<BadHive> {};

TEST_P(RegistryTextErrors, AreRefused) {
    EXPECT_THROW(parseHive(GetParam().text), HiveFormatError) << GetParam().text;
}

// A macro, because only literals can be joined to the text that follows them at compile time.
#define HEADER "Windows Registry Editor Version 5.00\n\n"
// Each text is meant to break a single rule, so that no other rule can cause the refusal. For
// example, dword:100000000 is 2^32, one more than 32 bits hold, and in "C:\" the backslash escapes
// the quote that should close the text, which leaves it open.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryTextErrors,
    testing::Values(BadHive{"NoHeader", "[HKEY_CURRENT_USER\\a]\n"},
                    BadHive{"OldHeader", "REGEDIT4\n\n[HKEY_CURRENT_USER\\a]\n"},
                    BadHive{"ValueBeforeKey", HEADER "\"a\"=\"b\"\n"},
                    BadHive{"OtherRoot", HEADER "[HKEY_LOCAL_MACHINE\\a]\n"},
                    BadHive{"UnclosedKey", HEADER "[HKEY_CURRENT_USER\\a\n"},
                    BadHive{"DeleteKey", HEADER "[-HKEY_CURRENT_USER\\a]\n"},
                    BadHive{"DeleteValue", HEADER "[HKEY_CURRENT_USER\\a]\n\"v\"=-\n"},
                    BadHive{"UnclosedText", HEADER "[HKEY_CURRENT_USER\\a]\n\"v\"=\"b\n"},
                    BadHive{"EscapedClosingQuote",
                            HEADER "[HKEY_CURRENT_USER\\a]\n\"v\"=\"C:\\\"\n"},
                    BadHive{"TextThenMore", HEADER "[HKEY_CURRENT_USER\\a]\n\"v\"=\"b\" x\n"},
                    BadHive{"NoEquals", HEADER "[HKEY_CURRENT_USER\\a]\n\"v\" \"b\"\n"},
                    BadHive{"BareWord", HEADER "[HKEY_CURRENT_USER\\a]\nv=\"b\"\n"},
                    BadHive{"LongDword", HEADER "[HKEY_CURRENT_USER\\a]\n\"v\"=dword:100000000\n"},
                    BadHive{"EmptyDword", HEADER "[HKEY_CURRENT_USER\\a]\n\"v\"=dword:\n"},
                    BadHive{"BadHexByte", HEADER "[HKEY_CURRENT_USER\\a]\n\"v\"=hex:01,zz\n"},
                    BadHive{"WideHexByte", HEADER "[HKEY_CURRENT_USER\\a]\n\"v\"=hex:123\n"},
                    BadHive{"HexNoColon", HEADER "[HKEY_CURRENT_USER\\a]\n\"v\"=hex(2)01\n"},
                    BadHive{"HexBadType", HEADER "[HKEY_CURRENT_USER\\a]\n\"v\"=hex(q):01\n"},
                    BadHive{"HexPastEnd", HEADER "[HKEY_CURRENT_USER\\a]\n\"v\"=hex:01,\\\n"},
                    BadHive{"UnknownData", HEADER "[HKEY_CURRENT_USER\\a]\n\"v\"=qword:1\n"},
                    // A lone CR ends no line, but no name can hold one: the hive could not be
                    // written back.
                    BadHive{"KeyNameWithCr", HEADER "[HKEY_CURRENT_USER\\a]\r\\b]\n"},
                    BadHive{"ValueNameWithCr", HEADER "[HKEY_CURRENT_USER\\a]\n\"v\r\"=\"b\"\n"}),
    [](const testing::TestParamInfo<BadHive>& info) { return std::string(info.param.name); });
#undef HEADER

TEST(RegistryText, EmptyTextIsAnEmptyHive) {
    // Blank text passes without the header, whereas a key section without it is refused.
    const HiveKey root = parseHive(" \r\n\n");
    EXPECT_TRUE(root.subkeys().empty());
    EXPECT_TRUE(root.values().empty());
}

// Setting such a name succeeds; the refusal comes from formatHive, since a break inside a name
// would split its line. Two separate hives show that a value name with LF and a key name with CR
// are each enough.
TEST(RegistryText, NamesWithLineBreaksAreNotWritten) {
    HiveKey root{std::string(kHiveRoot)};
    root.setValue("a\nb", RegValue::text("x"));
    EXPECT_THROW(formatHive(root), HiveFormatError);

    HiveKey keys{std::string(kHiveRoot)};
    bool created = false;
    keys.create("Software\\a\rb", created);
    EXPECT_THROW(formatHive(keys), HiveFormatError);
}

}  // namespace
}  // namespace corvane
