#include "settings/SelectDir.h"

#include <optional>

namespace corvane {
namespace {

std::optional<std::string> promptFor(int language) {
    switch (language) {
        case 0:
            return "Выберите каталог";
        case 1:
            return "Choose Directory";
        default:
            return std::nullopt;
    }
}

}  // namespace

std::string TSelectDir::SelectDirectoryC(int language, FolderChooser& chooser, std::string result) {
    const std::optional<std::string> prompt = promptFor(language);
    if (!prompt) {
        return result;
    }
    if (std::optional<std::string> chosen = chooser.chooseFolder(*prompt)) {
        return *chosen;
    }
    return result;
}

}  // namespace corvane
