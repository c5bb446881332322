#pragma once

#include <string>

#include "platform/FolderChooser.h"

namespace corvane {

// The directory chooser of the settings window: the system's folder dialog with its prompt and
// buttons in the launcher's language.
class TSelectDir {
  public:
    // The full path of the folder the player chose. `result` comes back unchanged when the
    // player cancelled, and for a language without a prompt, for which no dialog is shown.
    static std::string SelectDirectoryC(int language, FolderChooser& chooser, std::string result);
};

}  // namespace corvane
