#pragma once

#include <functional>
#include <string>

#include "selfupdate/SelfUpdateFiles.h"

namespace corvane {

// A path that the replacement scripts cannot carry: a character code page 866 lacks would turn
// into another one and the move would fail after the launcher has closed; a double quote or a
// line break would end the path and run the rest of it as script.
class ScriptPathError : public SelfUpdateFileError {
  public:
    using SelfUpdateFileError::SelfUpdateFileError;
};

// The replacement scripts, as the bytes written to the profile folder: code page 866, every
// line ended by CR LF. A path in them is its folder, one backslash and the file name.

// Installer.cmd: wait, move the downloaded launcher (`exeName` in the profile folder) over the
// launcher file `targetName` (`exeName` when empty) in `targetFolder`, wait, start it.
// `targetFolder` is read anew for each line that names the target. A "%" in a path is doubled so
// that the command interpreter takes it literally; a path the script cannot carry throws
// ScriptPathError.
std::string installerCmdText(const std::string& profileFolder,
                             const std::function<std::string()>& targetFolder,
                             const std::string& exeName, const std::string& targetName = {});

// Installer.vbs: runs Installer.cmd of the profile folder hidden and waits for it. The path is
// quoted so that a profile folder with a blank still works.
std::string installerVbsText();

}  // namespace corvane
