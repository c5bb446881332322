/*
 * Parses, writes and verifies the small text that signs a list file. Parsing consumes the text
 * line by line into a struct, and verification rebuilds the signed lines from that struct instead
 * of slicing the input. This works because the parser accepts a single spelling of each value, so
 * whatever parses is written back byte for byte. Verification then compares the signed values with
 * the file and the expectation; failures leave as exceptions.
 */
#include "platform/DetachedSignature.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>

#include "platform/Ed25519.h"

namespace corvane {

namespace {

constexpr std::string_view kFormatLine = "corvane-list-signature 1";
constexpr std::size_t kSha256HexDigits = 64;

[[noreturn]] void malformed(const std::string& what) {
    throw SignatureRefused("malformed signature: " + what);
}

// Splits off the next LF-ended line, which must read "<key> <value>"; returns the value.
std::string_view takeField(std::string_view& text, std::string_view key) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        malformed("the line of " + std::string(key) + " is missing or not ended");
    }
    // `line` stays usable after the prefix is removed, since both view the same underlying
    // characters.
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // The length is tested before the character after the key is read. "serial 17" gives "17";
    // "serial " gives an empty value, which is left to the caller's own check.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ' ') {
        malformed("expected the line of " + std::string(key));
    }
    return line.substr(key.size() + 1);
}

bool isDecimal(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Accepts the one spelling std::to_string would write: "0" and "17" pass, while "", "+7" and "007"
// give nothing. With "007" let through, the rebuilt line would read "7" and no longer be the
// signed bytes. A number above 64 bits fails in from_chars.
std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
    std::uint64_t value = 0;
    if (!isDecimal(text) || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool isPrintableName(std::string_view name) {
    for (const char c : name) {
        // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
        // negative there and count as control characters.
        if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F) {
            return false;
        }
    }
    return !name.empty();
}

// True for an empty text as well, so callers check the length too.
bool isLowerHex(std::string_view text) {
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string formatUtcTime(std::chrono::sys_seconds time) {
    // Rounds down to midnight, leaving the time of day as the rest: 90061 seconds is day 1 plus
    // 3661 seconds, written 1970-01-02T01:01:01Z.
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{time - day};
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text.data();
}

std::chrono::sys_seconds parseUtcTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ, every digit present.
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
    // The equal length keeps text[i] within bounds in the loop, and the digits checked there let
    // `number` below convert without checks.
    bool fits = text.size() == kShape.size();
    for (std::size_t i = 0; fits && i < kShape.size(); ++i) {
        fits = kShape[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == kShape[i];
    }
    if (!fits) {
        malformed("the expiry is not a UTC time of the form 2027-01-16T05:00:00Z");
    }
    const auto number = [&text](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const std::chrono::year_month_day date{std::chrono::year{number(0, 4)},
                                           std::chrono::month{static_cast<unsigned>(number(5, 2))},
                                           std::chrono::day{static_cast<unsigned>(number(8, 2))}};
    const int hours = number(11, 2);
    const int minutes = number(14, 2);
    const int seconds = number(17, 2);
    // The shape alone would let 2027-02-30 or hour 24 through; ok() knows the month lengths. A
    // leap second, :60, is refused.
    if (!date.ok() || hours > 23 || minutes > 59 || seconds > 59) {
        malformed("the expiry is not a valid time");
    }
    return std::chrono::sys_days{date} + std::chrono::hours{hours} + std::chrono::minutes{minutes} +
           std::chrono::seconds{seconds};
}

// These exact bytes go into the Ed25519 check, so a change of order, spacing or line end here
// invalidates signatures already issued.
std::string signedPart(const DetachedSignature& signature) {
    std::string text;
    text += kFormatLine;
    text += "\nname " + signature.name;
    text += "\nserial " + std::to_string(signature.serial);
    text += "\nexpires " + formatUtcTime(signature.expires);
    text += "\nsha256 " + signature.sha256 + "\n";
    return text;
}

std::string formatDetachedSignature(const DetachedSignature& signature) {
    return signedPart(signature) + "signature " +
           toHex(reinterpret_cast<const std::uint8_t*>(signature.signature.data()),
                 signature.signature.size()) +
           "\n";
}

// Each takeField call shortens `text`, so the calls must follow the order of the lines; a swapped,
// missing or extra line fails at the first key that does not fit.
DetachedSignature parseDetachedSignature(std::string_view text) {
    if (text.empty()) {
        malformed("empty");
    }
    const std::size_t firstEnd = text.find('\n');
    if (firstEnd == std::string_view::npos || text.substr(0, firstEnd) != kFormatLine) {
        malformed("not a signature of format 1");
    }
    text.remove_prefix(firstEnd + 1);

    DetachedSignature signature;
    signature.name = takeField(text, "name");
    if (!isPrintableName(signature.name)) {
        malformed("the name holds a blank or a control character");
    }
    const std::optional<std::uint64_t> serial = parseUnsigned(takeField(text, "serial"));
    if (!serial) {
        malformed("the serial is not a decimal number");
    }
    signature.serial = *serial;
    signature.expires = parseUtcTime(takeField(text, "expires"));
    signature.sha256 = takeField(text, "sha256");
    if (signature.sha256.size() != kSha256HexDigits || !isLowerHex(signature.sha256)) {
        malformed("the digest is not 64 lower-case hex digits");
    }
    const std::string_view signatureHex = takeField(text, "signature");
    const std::optional<std::string> bytes = fromHex(signatureHex);
    // fromHex takes upper case too, hence the separate lower-case test. The size counts decoded
    // bytes: 128 digits make 64.
    if (!bytes || bytes->size() != kEd25519SignatureBytes || !isLowerHex(signatureHex)) {
        malformed("the signature is not 128 lower-case hex digits");
    }
    signature.signature = *bytes;
    if (!text.empty()) {
        malformed("text after the signature line");
    }
    return signature;
}

// The Ed25519 check comes before any field is compared, so the later messages speak of values the
// publisher signed. Expiry follows name and digest, so SignatureExpired means that everything up
// to there matched. Nothing is stored here: the returned serial is what a caller can pass as the
// highest accepted one next time.
std::uint64_t verifyDetachedSignature(std::string_view signatureText, std::string_view fileBytes,
                                      const SignatureExpectation& expected) {
    const DetachedSignature signature = parseDetachedSignature(signatureText);
    const std::optional<PublicKey> key = parsePublicKey(expected.publisherKeyHex);
    if (!key) {
        throw SignatureRefused("the launcher holds no valid publisher key");
    }
    if (!verifyEd25519(*key, signedPart(signature), signature.signature)) {
        throw SignatureRefused("the signature is not the publisher's");
    }
    if (signature.name != expected.name) {
        throw SignatureRefused("the signature is of " + signature.name + ", not of " +
                               std::string(expected.name));
    }
    if (signature.sha256 != sha256Hex(fileBytes)) {
        throw SignatureRefused("the file's SHA-256 is not the signed one");
    }
    // A signature whose expiry equals the current second already counts as expired.
    if (signature.expires <= expected.now) {
        throw SignatureExpired("the signature expired at " + formatUtcTime(signature.expires));
    }
    // An equal serial passes, so an unchanged list can be verified again: with 5 accepted, 5 and 6
    // pass and 4 is refused.
    if (signature.serial < expected.highestAcceptedSerial) {
        throw SignatureRefused("serial " + std::to_string(signature.serial) +
                               " is older than the accepted " +
                               std::to_string(expected.highestAcceptedSerial));
    }
    return signature.serial;
}

}  // namespace corvane
