/*
 * Looks up the dialog's texts by language and runs the chooser with them; the caller's string is
 * the answer when no folder comes back, so a caller that passes an empty one can test the result
 * for empty.
 */
#include "settings/SelectDir.h"

#include <optional>

namespace corvane {
namespace {

std::optional<FolderChooserTexts> textsFor(int language) {
    switch (language) {
        case 0:
            return FolderChooserTexts{"Выберите каталог", "Выбрать", "Отмена", "Каталог:"};
        case 1:
            return FolderChooserTexts{"Choose Directory", "Choose", "Cancel", "Directory:"};
        default:
            return std::nullopt;
    }
}

}  // namespace

std::string TSelectDir::SelectDirectoryC(int language, FolderChooser& chooser, std::string result) {
    const std::optional<FolderChooserTexts> texts = textsFor(language);
    if (!texts) {
        return result;
    }
    if (std::optional<std::string> chosen = chooser.chooseFolder(*texts)) {
        return *chosen;
    }
    return result;
}

}  // namespace corvane
