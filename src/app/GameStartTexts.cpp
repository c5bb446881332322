/*
 * Each call returns a fixed sentence chosen by its argument, so a text already handed out does not
 * follow a later switch.
 */
#include "app/GameStartTexts.h"

namespace corvane {

std::string gameStartFailedText(int language) {
    return language == 0 ? "Не удалось запустить игру." : "The game could not be started.";
}

std::string gameNeedsWineText(int language) {
    return language == 0 ? "Не удалось запустить игру: установите Wine."
                         : "The game could not be started: please install Wine.";
}

}  // namespace corvane
