#include "settings/SettingsTexts.h"

#include <ctime>

#include "settings/StoredSettings.h"

namespace corvane {
namespace {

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
};

constexpr int kRussianLanguage = 0;

// The stamp's own format ("%x %X") read back in the process's time locale, the one the
// launcher's patch worker formats with; then in the C locale's, which is how a patcher that
// never set its locale (corvane-patch) writes it.
bool readStamp(const std::string& text, std::tm& moment) {
    for (const char* format : {"%x %X", "%m/%d/%y %H:%M:%S"}) {
        moment = std::tm{};
        const char* end = strptime(text.c_str(), format, &moment);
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

std::string shownLastUpdate(const std::string& stored, int language) {
    if (language != kRussianLanguage) {
        return stored;
    }
    if (stored == kUnknownLastUpdate) {
        return kRussian.unknownStamp;
    }
    std::tm moment{};
    if (!readStamp(stored, moment)) {
        return stored;
    }
    char shown[64];
    const std::size_t length = std::strftime(shown, sizeof shown, "%d.%m.%Y %H:%M:%S", &moment);
    return length > 0 ? std::string(shown, length) : stored;
}

}  // namespace corvane
