/*
 * Keeps the settings window's words in two constant tables and turns stored values into the text
 * its labels show. settingsTexts picks the table for a language, and the rows and prompts take
 * their words from it. The last-update stamp follows its own path: it is parsed and written anew
 * for Russian only. The tables live as long as the program, so references and pointers into them
 * may be kept.
 */
#include "settings/SettingsTexts.h"

#include <cstdio>
#include <ctime>

#include "settings/StoredSettings.h"

namespace corvane {
namespace {

// The designators must follow the order of the struct's fields. A field left out would compile as
// a null pointer and fail only when turned into a std::string, so a new field needs an entry in
// both tables.
constexpr SettingsTexts kRussian{
    .title = "Настройки Corvane",
    .serverCaption = "Сервер:",
    .lastUpdateCaption = "Обновлено:",
    .locationCaption = "Расположение игры:",
    .applyCaption = "Изменить",
    .unknownStamp = "неизвестно",
    .chooseFolderName = "Выбрать каталог",
    .applyName = "Применить",
    .closeName = "Закрыть",
    .rateCaption = "Скорость:",
    .proxyCaption = "Прокси:",
    .logFolderCaption = "Открыть папку журнала",
    .noRateLimit = "без ограничения",
    .environmentProxy = "системный",
    .notTaken = "неверно, не изменено",
    .bytesUnit = "Б/с",
    .kilobytesUnit = "КБ/с",
    .megabytesUnit = "МБ/с",
    .rateTitle = "Скорость загрузки",
    .ratePrompt = "Наибольшая скорость загрузки, например 500K или 2M (0 — без ограничения):",
    .proxyTitle = "Прокси",
    .proxyPrompt =
        "Адрес прокси: http://, https:// или socks5://ХОСТ:ПОРТ\n"
        "(пусто — системный):",
    .promptAccept = "ОК",
    .promptCancel = "Отмена",
    .rateName = "Изменить скорость загрузки",
    .proxyName = "Изменить прокси",
};

constexpr SettingsTexts kEnglish{
    .title = "Corvane settings",
    .serverCaption = "Server:",
    .lastUpdateCaption = "Last update:",
    .locationCaption = "Game location:",
    .applyCaption = "Change",
    .unknownStamp = kUnknownLastUpdate,
    .chooseFolderName = "Choose folder",
    .applyName = "Apply",
    .closeName = "Close",
    .rateCaption = "Speed cap:",
    .proxyCaption = "Proxy:",
    .logFolderCaption = "Open log folder",
    .noRateLimit = "none",
    .environmentProxy = "system",
    .notTaken = "not valid, unchanged",
    .bytesUnit = "B/s",
    .kilobytesUnit = "KB/s",
    .megabytesUnit = "MB/s",
    .rateTitle = "Download speed",
    .ratePrompt = "Highest download speed, e.g. 500K or 2M (0: none):",
    .proxyTitle = "Proxy",
    .proxyPrompt =
        "Proxy address: http://, https:// or socks5://HOST:PORT\n"
        "(empty: the system's):",
    .promptAccept = "OK",
    .promptCancel = "Cancel",
    .rateName = "Change the download speed cap",
    .proxyName = "Change the proxy",
};

constexpr int kRussianLanguage = 0;

// The stamp's own format ("%x %X") read back in the process's time locale, the one the
// launcher's patch worker formats with; then in the C locale's, which is how a patcher that
// never set its locale (corvane-patch) writes it.
bool readStamp(const std::string& text, std::tm& moment) {
    for (const char* format : {"%x %X", "%m/%d/%y %H:%M:%S"}) {
        // Cleared for each format, since a failed first try may already have filled some fields.
        moment = std::tm{};
        const char* end = strptime(text.c_str(), format, &moment);
        // The format must use up the whole text; a match that stops early counts as a failure and
        // the next format is tried.
        if (end != nullptr && *end == '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace

const SettingsTexts& settingsTexts(int language) {
    return language == kRussianLanguage ? kRussian : kEnglish;
}

std::string shownRateLimit(std::uint64_t bytesPerSecond, int language) {
    const SettingsTexts& texts = settingsTexts(language);
    // Zero means no cap and must be caught here, or it would be shown as 0 bytes per second.
    if (bytesPerSecond == 0) {
        return texts.noRateLimit;
    }
    constexpr double kKilo = 1024;
    constexpr double kMega = 1024 * 1024;
    const double bytes = static_cast<double>(bytesPerSecond);
    char number[32];
    const char* unit = texts.bytesUnit;
    // The larger unit is tested first because such a value would pass the kilobyte test too.
    // 1572864 / 1048576 gives "1.5" and 524288 / 1024 gives "512". Four significant digits round,
    // so 1048575 is still in kilobytes but shows as "1024".
    if (bytes >= kMega) {
        std::snprintf(number, sizeof number, "%.4g", bytes / kMega);
        unit = texts.megabytesUnit;
    } else if (bytes >= kKilo) {
        std::snprintf(number, sizeof number, "%.4g", bytes / kKilo);
        unit = texts.kilobytesUnit;
    } else {
        std::snprintf(number, sizeof number, "%llu",
                      static_cast<unsigned long long>(bytesPerSecond));
    }
    return std::string(number) + " " + unit;
}

std::string shownProxy(const std::string& proxy, int language) {
    return proxy.empty() ? settingsTexts(language).environmentProxy : proxy;
}

TextPromptTexts ratePromptTexts(int language) {
    const SettingsTexts& texts = settingsTexts(language);
    return {texts.rateTitle, texts.ratePrompt, texts.promptAccept, texts.promptCancel};
}

TextPromptTexts proxyPromptTexts(int language) {
    const SettingsTexts& texts = settingsTexts(language);
    return {texts.proxyTitle, texts.proxyPrompt, texts.promptAccept, texts.promptCancel};
}

std::string shownLastUpdate(const std::string& stored, int language) {
    if (language != kRussianLanguage) {
        return stored;
    }
    // This word is no date, so without the check readStamp would refuse it and the English text
    // would appear in the Russian window.
    if (stored == kUnknownLastUpdate) {
        return kRussian.unknownStamp;
    }
    std::tm moment{};
    if (!readStamp(stored, moment)) {
        return stored;
    }
    char shown[64];
    // A stamp "03/09/24 14:05:07" read by the month-first format comes out as "09.03.2024
    // 14:05:07". strftime returns 0 when the text does not fit, and the buffer is then not usable,
    // so the stored text is returned.
    const std::size_t length = std::strftime(shown, sizeof shown, "%d.%m.%Y %H:%M:%S", &moment);
    return length > 0 ? std::string(shown, length) : stored;
}

}  // namespace corvane
