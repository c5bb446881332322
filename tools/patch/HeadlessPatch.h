#pragma once

#include <atomic>
#include <memory>
#include <ostream>

#include "patch/ThreadManager.h"
#include "platform/Clock.h"
#include "platform/QueueUiThread.h"
#include "platform/Registry.h"
#include "support/BuildSettings.h"
#include "tools/patch/ConsoleWindow.h"
#include "tools/patch/PatchOptions.h"

namespace corvane {

// One patch run without a window: the launcher's patch worker, its hand-offs served by the
// thread that calls run(), reported on a console. What the options leave open comes from the
// store the window uses: the server, its client folder and the language.
class HeadlessPatch {
  public:
    HeadlessPatch(PatchOptions options, BuildSettings settings, Registry& registry,
                  std::ostream& out, ConsoleMode mode, const Clock& clock);

    // Any thread: cancels the run as the cancel button does, also before it has begun.
    void requestCancel();
    // Runs the check and the repair and returns the exit status: 0 up to date or updated,
    // 1 on an error text, 130 cancelled. Throws when the run cannot begin (the store cannot
    // be read, the client folder cannot be made or entered).
    int run();
    // Why the run that ended failed, in its language; empty when it did not, or the cause is
    // of no kind a player can act on.
    const std::string& failureCause() const { return failureCause_; }

  private:
    ConsoleRun resolveRun(ConfigStore& store) const;
    void enterClientFolder(ConfigStore& store, int server) const;

    const PatchOptions options_;
    const BuildSettings settings_;
    Registry& registry_;
    std::ostream& out_;
    const ConsoleMode mode_;
    const Clock& clock_;

    QueueUiThread ui_;
    std::weak_ptr<ThreadForDownLoad> worker_;  // used on the UI thread only
    std::atomic<bool> cancelRequested_{false};
    std::string failureCause_;
};

}  // namespace corvane
