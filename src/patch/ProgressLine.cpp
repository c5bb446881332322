/*
 * Turns a transfer snapshot into the one line shown under the bars. The stage decides its shape:
 * nothing, the name of the file being unpacked, or amounts followed by speed and time left where
 * these are known. Both languages share the same code and differ only in their table of words,
 * units and decimal point.
 */
#include "patch/ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace corvane {

namespace {

struct Words {
    const char* of;
    const char* kilobytes;
    const char* megabytes;
    const char* gigabytes;
    const char* perSecond;
    const char* hours;
    const char* minutes;
    const char* seconds;
    const char* leftBefore;
    const char* leftAfter;
    const char* unpacking;
    char decimalPoint;
};

// The initialisers are positional, so both tables must follow the field order of Words. The blank
// between number and word is part of "осталось " and " left", because the word stands before the
// time in Russian and after it in English.
constexpr Words kRussian{"из",  "КБ", "МБ",        "ГБ", "/с",         "ч",
                         "мин", "с",  "осталось ", "",   "Распаковка", ','};
constexpr Words kEnglish{"of",  "KB", "MB", "GB",    "/s",        "h",
                         "min", "s",  "",   " left", "Unpacking", '.'};

const Words& wordsOf(int language) {
    return language == 0 ? kRussian : kEnglish;
}

struct Unit {
    double bytes;
    const char* name;
    int decimals;
};

// One unit for both numbers of "x of y", chosen by the larger.
Unit unitFor(const Words& words, std::uint64_t largest) {
    // Units are decimal, so 42,000,000 of 310,500,000 bytes reads "42.0 of 310.5 MB".
    if (largest >= 1'000'000'000) {
        return {1e9, words.gigabytes, 2};
    }
    if (largest >= 1'000'000) {
        return {1e6, words.megabytes, 1};
    }
    return {1e3, words.kilobytes, 0};
}

std::string number(const Words& words, double value, int decimals) {
    char text[32];
    // The largest 64-bit byte count takes 14 characters in gigabytes, and snprintf cuts anything
    // longer than the buffer instead of writing past it.
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), '.', words.decimalPoint);
    return shown;
}

std::string amount(const Words& words, std::uint64_t bytes, const Unit& unit) {
    return number(words, static_cast<double>(bytes) / unit.bytes, unit.decimals);
}

std::string part(const Words& words, std::uint64_t done, std::uint64_t whole) {
    // Taking the larger also covers an unknown size, where whole is 0 and the bytes done alone
    // choose the unit.
    const Unit unit = unitFor(words, std::max(done, whole));
    if (whole == 0) {
        return amount(words, done, unit) + " " + unit.name;
    }
    return amount(words, done, unit) + " " + words.of + " " + amount(words, whole, unit) + " " +
           unit.name;
}

std::string rate(const Words& words, double bytesPerSecond) {
    const Unit unit =
        bytesPerSecond >= 1e6 ? Unit{1e6, words.megabytes, 1} : Unit{1e3, words.kilobytes, 0};
    return number(words, bytesPerSecond / unit.bytes, unit.decimals) + " " + unit.name +
           words.perSecond;
}

std::string duration(const Words& words, double seconds) {
    // Rounding comes before the choice of units, so 59.6 gives "1 min 0 s" and not "60 s". From an
    // hour up the seconds are dropped: 3725 gives "1 h 2 min".
    const long whole = std::max(1L, std::lround(seconds));
    const auto piece = [](long value, const char* name) {
        return std::to_string(value) + " " + name;
    };
    if (whole >= 3600) {
        return piece(whole / 3600, words.hours) + " " + piece(whole / 60 % 60, words.minutes);
    }
    if (whole >= 60) {
        return piece(whole / 60, words.minutes) + " " + piece(whole % 60, words.seconds);
    }
    return piece(whole, words.seconds);
}

}  // namespace

std::string progressLineText(int language, const TransferProgress& progress) {
    const Words& words = wordsOf(language);
    switch (progress.stage) {
        case TransferProgress::Stage::None:
            return {};
        case TransferProgress::Stage::Unpacking:
            // The updating text may name a later file: the line names the one decoding. A body
            // decoded from memory tells no progress.
            if (progress.fileSize == 0) {
                return std::string(words.unpacking) + " " + progress.fileName;
            }
            return std::string(words.unpacking) + " " + progress.fileName + " " +
                   part(words, progress.fileBytes, progress.fileSize);
        case TransferProgress::Stage::Downloading:
            break;
    }
    // While the run's total is still 0, the line falls back to the amounts of the current file.
    const bool runKnown = progress.totalBytes > 0;
    std::string line = runKnown ? part(words, progress.doneBytes, progress.totalBytes)
                                : part(words, progress.fileBytes, progress.fileSize);
    if (progress.bytesPerSecond > 0) {
        line += " · " + rate(words, progress.bytesPerSecond);
    }
    // A negative value means there is no estimate; 0 is one, and shows as 1 s.
    if (progress.secondsLeft >= 0) {
        line += " · " + std::string(words.leftBefore) + duration(words, progress.secondsLeft) +
                words.leftAfter;
    }
    return line;
}

}  // namespace corvane
