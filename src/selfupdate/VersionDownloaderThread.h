#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/FramePacer.h"
#include "platform/Http.h"
#include "platform/HttpSetup.h"
#include "platform/WorkerThread.h"
#include "selfupdate/InstallerScripts.h"
#include "selfupdate/VersionWindow.h"
#include "support/BuildSettings.h"

namespace corvane {

// The self-update worker: compares the launcher's version with the published one and, when
// they differ, downloads the new launcher, checks its signature and starts the replacement.
class VersionDownloader : public WorkerThread, private HttpWorkEvents {
  public:
    // The clock paces the file bar's hand-offs.
    VersionDownloader(UiThread& ui, VersionWindow& window, const BuildSettings& settings,
                      const Clock& clock = steadyClock());

  protected:
    void Execute() override;

  private:
    // Worker steps.
    void createHttp();
    bool compareVersion();
    void downloadAndReplace();
    void setStatusText(std::string text);

    // Events of the worker's client, on the worker thread.
    void httpWorkBegin(std::int64_t total) override;
    void httpWork(std::int64_t countSoFar) override;
    void httpWorkEnd() override;

    // Hand-off steps, each run on the UI thread while the worker waits.
    void showStatus();
    void resetFileProgress();
    void setFileProgress();
    void showCompletion();
    void runInstaller();
    void refuseReplacement(const std::string& profile, const std::string& why);

    // End-of-work handler, on the UI thread.
    void workerTerminated();

    VersionWindow& window_;
    const BuildSettings settings_;

    std::string UpdaterVersion;
    double fileprogressV = 0;
    double fileprogressM = 0;
    // About 60 file-bar hand-offs a second reach the window, however fast the bytes arrive;
    // the last value of a transfer is always handed off before its end.
    FramePacer fileBarPacer_;
    std::unique_ptr<Http> http;
    std::string status;
    // The check found a newer version that the launcher's package manager installs.
    bool newVersionLeftToPackage_ = false;
};

}  // namespace corvane
