#pragma once

#include <filesystem>
#include <string>

#include "platform/NetworkOptions.h"
#include "platform/ProgramFolder.h"
#include "platform/SignedText.h"

namespace corvane {

// What the self-update worker needs of the main window. The main window implements it. The
// accepted serial of the signed Version.txt is read and written from the worker's thread.
class VersionWindow : public AcceptedSerials {
  public:
    virtual ~VersionWindow() = default;

    // Any thread.
    virtual int getLanguage() const = 0;
    virtual void setStatus(int messageId) = 0;
    // False for a launcher installed where the player cannot change it, as a package manager
    // installs it.
    virtual bool launcherFolderWritable() const { return folderWritable(runningProgramFolder()); }
    // The file of the running launcher, the one the replacement takes the place of; empty when
    // the system does not tell.
    virtual std::filesystem::path runningLauncherFile() const { return runningProgramFile(); }
    // The proxy and the speed cap the player chose; none of either by default.
    virtual NetworkOptions networkOptions() { return {}; }

    // UI thread only: the steps the worker hands off.
    virtual void lockForVersionCheck() = 0;
    virtual void unlockAfterVersionCheck() = 0;
    virtual void setCanUpdate(bool value) = 0;
    virtual void showStatusText(const std::string& text) = 0;  // STATUS := text
    virtual void setFileProgress(double width) = 0;            // FileProgress width
    virtual void openUoF(const std::string& path) = 0;         // shell open
    // Lets the replacement that the scripts start become the one launcher while this one is
    // still closing.
    virtual void releaseOneLauncherGuard() = 0;
    virtual void closeMainWindow() = 0;  // ends the launcher
};

}  // namespace corvane
