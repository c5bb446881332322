/*
 * Builds the status texts in Russian or English. The language is passed with each call and nothing
 * is stored, so a change of language shows in the next text built.
 */
#include "patch/PatchTexts.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

std::string pick(int language, const char* russian, const char* english) {
    return language == 0 ? russian : english;
}

}  // namespace

std::string listErrorText(int language) {
    return pick(language, "Произошла ошибка, попробуйте позже.",
                "An error occurred, try again later.");
}

std::string scanText(int language) {
    return pick(language, "Идет проверка файлов, пожалуйста подождите!",
                "Scan of files, please wait");
}

std::string downloadText(int language, const std::string& fileName) {
    return pick(language, "Скачиваю : ", "Download : ") + fileName;
}

std::string updatingText(int language, const std::string& fileName) {
    return pick(language, "Обновляю : ", "Updating : ") + fileName;
}

std::string retryText(int language, const std::string& fileName, int retry, int of,
                      double seconds) {
    // Whole seconds, and never less than one: 3.6 shows as 4, and 0.3 as 1 instead of 0.
    const std::string wait = std::to_string(std::max(1L, std::lround(seconds)));
    // The Russian sentence has its own words between the numbers, so it is built apart instead of
    // through pick.
    if (language == 0) {
        return "Повтор " + std::to_string(retry) + " из " + std::to_string(of) + " через " + wait +
               " с : " + fileName;
    }
    return "Retry " + std::to_string(retry) + " of " + std::to_string(of) + " in " + wait +
           " s : " + fileName;
}

std::string cancelText(int language) {
    return pick(language, "Отмена", "Cancel");
}

std::string runErrorText(int language) {
    return pick(language, "Ошибка, пожайлуйста попробуйте позже!", "Error, please try late again");
}

}  // namespace corvane
