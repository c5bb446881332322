#pragma once

#include "platform/WorkerThread.h"
#include "selfupdate/VersionWindow.h"
#include "support/BuildSettings.h"

namespace corvane {

// The self-update worker: compares the launcher's version with the published one and, when
// they differ, downloads the new launcher, checks its signature and starts the replacement.
class VersionDownloader : public WorkerThread {
public:
    VersionDownloader(UiThread& ui, VersionWindow& window, const BuildSettings& settings);

protected:
    void Execute() override;
};

}  // namespace corvane
