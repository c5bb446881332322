/*
 * Turns hive text into a tree of keys and back. On the way in, decodeHiveBytes makes UTF-8 of the
 * raw bytes and parseHive runs a HiveParser over the lines; on the way out, formatHive walks the
 * tree and appends each key's section before those of its subkeys. Values that the quoted or dword
 * form cannot carry exactly are written as hex, and names with a line break are refused in both
 * directions.
 */
#include "platform/RegistryText.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/RegistryUnicode.h"
#include "support/CaseFold.h"

namespace corvane {
namespace {

// A line is wrapped after the comma that takes it past this width. At 76 characters one more "xx,"
// makes 79, and the backslash makes 80; a long value name can make the first line longer.
constexpr std::size_t kHexLineWidth = 76;

std::string_view trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The lines are views into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b", with no
// empty line for the final break; a carriage return elsewhere in a line stays in it.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

// `prefix` must be in lower case, since only the letters of `text` are folded: "DWORD:1" matches
// "dword:".
bool startsWithAsciiNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// 1 to `maxDigits` hexadecimal digits and nothing else.
std::optional<std::uint32_t> parseHexNumber(std::string_view digits, std::size_t maxDigits) {
    std::uint32_t number = 0;
    const char* end = digits.data() + digits.size();
    // from_chars stops at the first character that is no digit, so "1g" and "0x1" end early and
    // are refused. With the limit of 8 digits that the callers keep to, the number fits 32 bits.
    if (digits.empty() || digits.size() > maxDigits ||
        std::from_chars(digits.data(), end, number, 16).ptr != end) {
        return std::nullopt;
    }
    return number;
}

bool holdsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Holds the state of one pass over the text: lineIndex_ is the line being read and current_ the
// key that values go to. The lines point into the caller's text, and parse moves the tree out, so
// a parser serves for one parse.
class HiveParser {
  public:
    explicit HiveParser(std::string_view text) : lines_(splitLines(text)) {}

    HiveKey parse() {
        // Besides accepting blank text as an empty hive, this ensures that there is a first line
        // for the header check.
        if (allLinesBlank()) {
            return std::move(root_);
        }
        if (trim(lines_.front()) != kHiveHeader) {
            fail("the first line is not \"" + std::string(kHiveHeader) + "\"");
        }
        // Reading a hex value moves lineIndex_ on to its last continued line, so the increment
        // here goes to the line after the whole value.
        for (lineIndex_ = 1; lineIndex_ < lines_.size(); ++lineIndex_) {
            const std::string_view line = trim(lines_[lineIndex_]);
            if (line.empty() || line.front() == ';') {
                continue;
            }
            if (line.front() == '[') {
                parseSection(line);
            } else {
                parseValue(line);
            }
        }
        return std::move(root_);
    }

  private:
    [[noreturn]] void fail(const std::string& what) const {
        throw HiveFormatError("line " + std::to_string(lineIndex_ + 1) + ": " + what);
    }

    bool allLinesBlank() const {
        for (std::string_view line : lines_) {
            if (!trim(line).empty()) {
                return false;
            }
        }
        return true;
    }

    void parseSection(std::string_view line) {
        if (!line.ends_with(']')) {
            fail("a key line does not end with ]");
        }
        // The line starts with [ and ends with ], so it has at least two characters and the length
        // cannot wrap below zero.
        const std::string_view path = line.substr(1, line.size() - 2);
        if (path.starts_with('-')) {
            fail("deleting a key is not supported");
        }
        const std::size_t rootEnd = path.find('\\');
        if (caseFoldKey(path.substr(0, rootEnd)) != caseFoldKey(kHiveRoot)) {
            fail("the key is not below " + std::string(kHiveRoot));
        }
        // A section for the root alone leaves `below` empty, and create then returns root_ itself.
        const std::string_view below =
            rootEnd == std::string_view::npos ? std::string_view{} : path.substr(rootEnd + 1);
        // Lines were split at line feeds, so what can turn up here is a carriage return inside the
        // line.
        if (holdsLineBreak(below)) {
            fail("a key name holds a line break");
        }
        bool created = false;
        // create may move keys in memory, but current_ is replaced at once and setValue moves no
        // keys, so it stays valid until the next section. A section that appears twice adds to the
        // same key.
        current_ = &root_.create(below, created);
    }

    void parseValue(std::string_view line) {
        if (current_ == nullptr) {
            fail("a value comes before any key");
        }
        std::string name;
        std::string_view rest = line;
        // The @ sign leaves `name` empty, which is how the default value is stored; appendValue
        // writes it back as @.
        if (rest.front() == '@') {
            rest.remove_prefix(1);
        } else if (rest.front() == '"') {
            name = parseQuoted(rest);
        } else {
            fail("the line is neither a key nor a value");
        }
        if (holdsLineBreak(name)) {
            fail("a value name holds a line break");
        }
        rest = trim(rest);
        if (!rest.starts_with('=')) {
            fail("a value name is not followed by =");
        }
        // When a name is repeated under a key, the later data wins, in the place of the first.
        current_->setValue(name, parseData(trim(rest.substr(1))));
    }

    // Reads the quoted text at the start of `rest` and removes it from `rest`. Only \\ and \"
    // are escapes; any other backslash stands for itself.
    std::string parseQuoted(std::string_view& rest) const {
        std::string text;
        // Starts at 1 because both callers have already seen the opening quote. The text "C:\\a\b"
        // becomes C:\a\b: the pair gives one backslash, and the one before b is kept.
        for (std::size_t i = 1; i < rest.size(); ++i) {
            const char c = rest[i];
            if (c == '"') {
                rest.remove_prefix(i + 1);
                return text;
            }
            if (c == '\\' && i + 1 < rest.size() && (rest[i + 1] == '\\' || rest[i + 1] == '"')) {
                ++i;
            }
            text += rest[i];
        }
        fail("a quoted text is not closed");
    }

    RegValue parseData(std::string_view data) {
        if (data.starts_with('"')) {
            std::string text = parseQuoted(data);
            // Nothing but spaces and tabs may follow the closing quote, so a comment after the
            // text is an error too.
            if (!trim(data).empty()) {
                fail("characters follow a quoted text");
            }
            return RegValue::text(text);
        }
        if (data == "-") {
            fail("deleting a value is not supported");
        }
        // The prefix is 6 characters long; "dword:a" leaves "a", which is stored as the number 10.
        if (startsWithAsciiNoCase(data, "dword:")) {
            const auto number = parseHexNumber(trim(data.substr(6)), 8);
            if (!number) {
                fail("a dword is not 1 to 8 hexadecimal digits");
            }
            return RegValue::dword(*number);
        }
        if (startsWithAsciiNoCase(data, "hex")) {
            return parseHexValue(data.substr(3));
        }
        fail("the value's data is neither text, dword nor hex");
    }

    // `rest` follows "hex": an optional "(type)", a colon and comma-separated bytes, wrapped
    // onto further lines with a trailing backslash.
    RegValue parseHexValue(std::string_view rest) {
        RegValue value;
        value.type = RegType::Binary;
        if (rest.starts_with('(')) {
            const std::size_t close = rest.find(')');
            // The missing parenthesis is tested first, because close - 1 would otherwise be a
            // meaningless length.
            const auto type = close == std::string_view::npos
                                  ? std::nullopt
                                  : parseHexNumber(rest.substr(1, close - 1), 8);
            if (!type) {
                fail("a hex value's type is not a hexadecimal number in parentheses");
            }
            // The number is not checked against the named types, so a type without a name is kept
            // and can be written back by appendValue.
            value.type = static_cast<RegType>(*type);
            rest.remove_prefix(close + 1);
        }
        if (!rest.starts_with(':')) {
            fail("hex data does not start with a colon");
        }
        value.data = parseHexBytes(joinContinuedLines(rest.substr(1)));
        return value;
    }

    // Joins the pieces without their backslashes and outer blanks: "01,\" followed by "  02" gives
    // "01,02". It leaves lineIndex_ on the last line it used, which parse relies on.
    std::string joinContinuedLines(std::string_view first) {
        std::string joined;
        std::string_view part = trim(first);
        while (part.ends_with('\\')) {
            joined += part.substr(0, part.size() - 1);
            if (++lineIndex_ >= lines_.size()) {
                fail("hex data continues past the end of the text");
            }
            part = trim(lines_[lineIndex_]);
        }
        joined += part;
        return joined;
    }

    std::vector<std::uint8_t> parseHexBytes(std::string_view list) const {
        std::vector<std::uint8_t> bytes;
        // No bytes at all is a valid value with empty data. Past this point each comma must have a
        // byte on both sides, so "01," is refused for its empty last item.
        if (trim(list).empty()) {
            return bytes;
        }
        while (true) {
            const std::size_t comma = list.find(',');
            const auto byte = parseHexNumber(trim(list.substr(0, comma)), 2);
            if (!byte) {
                fail("hex data holds something other than bytes of two hexadecimal digits");
            }
            bytes.push_back(static_cast<std::uint8_t>(*byte));
            if (comma == std::string_view::npos) {
                return bytes;
            }
            list.remove_prefix(comma + 1);
        }
    }

    std::vector<std::string_view> lines_;
    // Counts from zero; fail adds 1 for the message.
    std::size_t lineIndex_ = 0;
    HiveKey root_{std::string(kHiveRoot)};
    HiveKey* current_ = nullptr;
};

// The text of a REG_SZ value that the quoted form gives back byte for byte, or nothing.
std::optional<std::string> quotableText(const RegValue& value) {
    // Reading a quoted text puts one zero unit at the end, so just data that ends in exactly one
    // may take this form. The bytes 61 00 00 00 become "a" and read back the same; 61 00 alone has
    // no final zero and goes out as hex.
    if (value.type != RegType::Sz || value.data.size() < 2 || value.data.size() % 2 != 0) {
        return std::nullopt;
    }
    std::u16string units;
    for (std::size_t i = 0; i < value.data.size(); i += 2) {
        units += static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
    }
    if (units.back() != 0) {
        return std::nullopt;
    }
    units.pop_back();
    // An inner zero or an unpaired surrogate also rules out quotes: the conversion to UTF-8 would
    // replace the surrogate and so change the data.
    if (units.find(u'\0') != std::u16string::npos || !reg::isValidUtf16(units)) {
        return std::nullopt;
    }
    std::string text = reg::utf16ToUtf8(units);
    if (holdsLineBreak(text)) {
        return std::nullopt;
    }
    return text;
}

// Escapes exactly what parseQuoted unescapes. Without this, a text ending in a backslash would
// turn its closing quote into an escaped one.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

// `lineStart` is where the current output line begins in `out`, so the name and type before the
// bytes count towards the width.
void appendHexBytes(std::string& out, std::size_t lineStart,
                    const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        out += digits;
        // The last byte gets neither comma nor wrap, so the reader finds no empty item and no
        // continuation after it.
        if (i + 1 < bytes.size()) {
            out += ',';
            if (out.size() - lineStart > kHexLineWidth) {
                out += "\\\n  ";
                // The two spaces of indent already belong to the new line and are counted in its
                // width.
                lineStart = out.size() - 2;
            }
        }
    }
}

void appendValue(std::string& out, const std::string& name, const RegValue& value) {
    // The quoted form has no escape for a line break, and parseValue would refuse the name.
    if (holdsLineBreak(name)) {
        throw HiveFormatError("the value name \"" + name + "\" holds a line break");
    }
    const std::size_t lineStart = out.size();
    if (name.empty()) {
        out += '@';
    } else {
        appendQuoted(out, name);
    }
    out += '=';
    if (auto text = quotableText(value)) {
        // A Dword whose data is not four bytes long falls through to the hex form, which keeps
        // both its type and its bytes.
        appendQuoted(out, *text);
    } else if (value.type == RegType::Dword && value.data.size() == 4) {
        char digits[16];
        // The low byte comes first: 0a 00 00 00 is written as dword:0000000a. The top byte is
        // widened to unsigned before the shift, which keeps it out of an int's sign bit.
        const std::uint32_t number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                     (std::uint32_t{value.data[3]} << 24);
        std::snprintf(digits, sizeof digits, "dword:%08x", number);
        out += digits;
    } else {
        if (value.type == RegType::Binary) {
            out += "hex:";
        } else {
            char type[24];
            std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(value.type));
            out += type;
        }
        appendHexBytes(out, lineStart, value.data);
    }
    out += '\n';
}

// The heading is written even for a key without values; otherwise an empty key would be lost on
// the next read.
void appendSection(std::string& out, const std::string& path, const HiveKey& key) {
    out += '[' + path + "]\n";
    for (const auto& [name, value] : key.values()) {
        appendValue(out, name, value);
    }
    out += '\n';
}

// `path` already ends with this key's own name, and each level adds a backslash and the subkey's
// name for the next.
void appendKey(std::string& out, const std::string& path, const HiveKey& key) {
    if (holdsLineBreak(key.name())) {
        throw HiveFormatError("the key name \"" + key.name() + "\" holds a line break");
    }
    appendSection(out, path, key);
    for (const HiveKey& subkey : key.subkeys()) {
        appendKey(out, path + '\\' + subkey.name(), subkey);
    }
}

}  // namespace

std::string decodeHiveBytes(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        bytes.remove_prefix(2);
        if (bytes.size() % 2 != 0) {
            throw HiveFormatError("the UTF-16 text has an odd number of bytes");
        }
        std::u16string units;
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            // The casts stop a signed char from spreading its sign: a low byte of E9 would
            // otherwise fill the high byte with ones.
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        // Checked before converting, since utf16ToUtf8 would quietly put U+FFFD in place of a bad
        // unit.
        if (!reg::isValidUtf16(units)) {
            throw HiveFormatError("the UTF-16 text holds an unpaired surrogate");
        }
        return reg::utf16ToUtf8(units);
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    if (!reg::isValidUtf8(bytes)) {
        throw HiveFormatError("the text is not valid UTF-8");
    }
    return std::string(bytes);
}

HiveKey parseHive(std::string_view text) {
    return HiveParser(text).parse();
}

std::string formatHive(const HiveKey& root) {
    std::string out(kHiveHeader);
    out += "\n\n";
    // The root gets a section just when it has values of its own; the parser starts with a root,
    // so nothing is lost without it.
    if (!root.values().empty()) {
        appendSection(out, std::string(kHiveRoot), root);
    }
    for (const HiveKey& subkey : root.subkeys()) {
        appendKey(out, std::string(kHiveRoot) + '\\' + subkey.name(), subkey);
    }
    return out;
}

}  // namespace corvane
