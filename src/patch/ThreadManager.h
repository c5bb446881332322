#pragma once

#include "patch/PatchWindow.h"
#include "platform/WorkerThread.h"
#include "support/BuildSettings.h"

namespace corvane {

// The background worker of a patch run.
class ThreadForDownLoad : public WorkerThread {
public:
    // Runs on the UI thread, where the command runs: takes the run's own copies of the
    // server's file area, the server number and the client directory (the current directory),
    // so that a server change during the run cannot mix two servers.
    ThreadForDownLoad(UiThread& ui, PatchWindow& window, const BuildSettings& settings);

    // Breaks the worker's transfer in progress; does nothing when the worker has no client.
    // Safe from any thread.
    void disconnectHttp();

protected:
    void Execute() override;
};

}  // namespace corvane
