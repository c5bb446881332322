#pragma once

#include "platform/FolderChooser.h"

namespace corvane {

// The folder chooser on Qt's own (non-native) file dialog: folders only, the prompt as title
// and above the tree, no new-folder button, application-modal, centred on the screen.
class QtFolderChooser : public FolderChooser {
  public:
    std::optional<std::string> chooseFolder(const FolderChooserTexts& texts) override;
};

}  // namespace corvane
