/*
 * Carries one patch run from options to exit status. The run's settings are resolved first, then
 * the client folder is entered, and only then does the worker start; the calling thread waits for
 * it and closes the report. A cancel may come from another thread at any point, so it is both a
 * flag, read before the start and for the status, and a step posted to the UI thread.
 */
#include "tools/patch/HeadlessPatch.h"

#include <filesystem>
#include <string>

#include "platform/ClientFolder.h"
#include "settings/StoredSettings.h"

namespace corvane {

HeadlessPatch::HeadlessPatch(PatchOptions options, BuildSettings settings, Registry& registry,
                             std::ostream& out, ConsoleMode mode, const Clock& clock)
    : options_(std::move(options)),
      settings_(std::move(settings)),
      registry_(registry),
      out_(out),
      mode_(mode),
      clock_(clock) {}

void HeadlessPatch::requestCancel() {
    // Set before posting: a cancel that comes before run() tests the flag keeps the worker from
    // being made, and a later one reaches it through the posted step.
    cancelRequested_.store(true);
    // On the UI thread, as the cancel button's handler runs; a step posted before the worker
    // exists is served once it does.
    ui_.post([this] {
        // The weak pointer is empty before the worker exists and after it is gone; the step then
        // does nothing.
        if (const auto worker = worker_.lock()) {
            worker->terminate();
            worker->disconnectHttp();
        }
    });
}

int HeadlessPatch::run() {
    ConfigStore store(registry_);
    const ConsoleRun run = resolveRun(store);
    enterClientFolder(store, run.server);
    ConsoleWindow window(out_, mode_, clock_, store, run);
    if (!cancelRequested_.load()) {
        auto worker = std::make_shared<ThreadForDownLoad>(ui_, window, settings_, clock_);
        worker_ = worker;
        worker->setLowestPriority();
        worker->resume();
        worker->waitFor();
    }
    // A run cancelled before its start has shown no message and gives 130, but a cancel after the
    // updated message still gives 0.
    const int status = window.exitStatus(cancelRequested_.load());
    window.finish(status);
    failureCause_ = window.failureCause();
    return status;
}

ConsoleRun HeadlessPatch::resolveRun(ConfigStore& store) const {
    ConsoleRun run;
    run.server = options_.server.value_or(storedServer(store));
    // Checked before the number goes into the folder lookup and the address.
    if (!isServer(run.server)) {
        throw PatchUsageError("the launcher's stored server " + std::to_string(run.server) +
                              " is not 1 to 4; choose one with --server");
    }
    run.language = options_.language.value_or(storedLanguage(store));
    run.criticalCheck = options_.criticalCheck.value_or(false);
    run.requests = options_.requests.value_or(storedRequestsInFlight(store));
    run.keptDownloadsLimit = storedKeptDownloadsLimit(store).value_or(kDefaultKeptDownloadsLimit);
    run.network = networkOptions(options_.proxy.value_or(storedProxy(store)),
                                 options_.rateLimit.value_or(storedRateLimit(store)), clock_);
    // Nothing is put between the parts, so distUrl must bring its own trailing slash; server 3
    // adds "patchlist_3/".
    run.fileAreaUrl = settings_.distUrl + "patchlist_" + std::to_string(run.server) + "/";
    return run;
}

// The worker works in the current folder, as it does behind the window.
void HeadlessPatch::enterClientFolder(ConfigStore& store, int server) const {
    std::filesystem::path folder;
    if (options_.dir) {
        folder = *options_.dir;
    } else {
        folder = clientDirectoryOrDefault(store, server);
    }
    std::filesystem::create_directories(folder);
    // Qualified, because the member of the same name hides the free function.
    corvane::enterClientFolder(folder);
}

}  // namespace corvane
