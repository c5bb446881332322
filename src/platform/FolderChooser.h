#pragma once

#include <optional>
#include <string>

namespace corvane {

// What the folder chooser says, all in the launcher's language.
struct FolderChooserTexts {
    std::string prompt;  // the title, and above the tree
    std::string choose;  // the button that takes the folder
    std::string cancel;
    std::string folder;  // the caption of the field that names the folder

    bool operator==(const FolderChooserTexts&) const = default;
};

// The system's folder chooser: folders only, the prompt above the tree, no new-folder button,
// modal and centred on the screen.
class FolderChooser {
  public:
    virtual ~FolderChooser() = default;
    // The chosen folder's full path, or nothing when the player cancelled.
    virtual std::optional<std::string> chooseFolder(const FolderChooserTexts& texts) = 0;
};

}  // namespace corvane
