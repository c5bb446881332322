/*
 * Keeps the Russian and English wording of each status text side by side and picks one per call. A
 * text already returned keeps its language, so a caller has to ask again after the language
 * changes.
 */
#include "selfupdate/VersionTexts.h"

namespace corvane {

namespace {

// Both wordings have the same type, so the compiler does not notice swapped ones: Russian goes
// first.
std::string pick(int language, const char* russian, const char* english) {
    return language == 0 ? russian : english;
}

}  // namespace

std::string versionBeginText(int language) {
    return pick(language, "Обновляю", "Updating");
}

std::string versionWaitText(int language) {
    return pick(language, "Дождитесь обновления программы!", "Wait for the software update!");
}

std::string versionErrorText(int language) {
    return pick(language, "Произошла ошибка обновления программы.",
                "An error occurred while trying to update.");
}

std::string versionRestartText(int language) {
    return pick(language, "Сейчас программа перезагрузится.", "The program restart now.");
}

std::string versionSuccessText(int language) {
    return pick(language, "Проверка успешно завершена!", "Checking successfully completed!");
}

std::string versionPackageText(int language) {
    return pick(language, "Вышла новая версия: обновите пакет.",
                "A new version is out: update the package.");
}

}  // namespace corvane
