#pragma once

#include <optional>
#include <string>

namespace corvane {

// The system's folder chooser: folders only, the prompt above the tree, no new-folder button,
// modal and centred on the screen.
class FolderChooser {
  public:
    virtual ~FolderChooser() = default;
    // The chosen folder's full path, or nothing when the player cancelled.
    virtual std::optional<std::string> chooseFolder(const std::string& prompt) = 0;
};

}  // namespace corvane
