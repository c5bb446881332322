#pragma once

#include <string>

namespace corvane {

// The status texts of a game start that failed, picked by the language of the moment:
// 0 Russian, any other value English.
std::string gameStartFailedText(int language);
// The game client is a Windows program and Wine cannot be run.
std::string gameNeedsWineText(int language);

}  // namespace corvane
