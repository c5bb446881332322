#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/GameStartTexts.h"
#include "app/MainForm.h"
#include "platform/ClientFolder.h"
#include "platform/Log.h"
#include "platform/Process.h"

namespace corvane {

void TForm1::doUpdate() {
    if (!canUpdate) {
        return;
    }
    startPatchRun();
}

// Clearing the gate here, in one step on the UI thread, keeps a second command from starting
// a second worker before the new worker's first step has locked the buttons. A worker that
// never ran never reaches its end-of-work step, which is what opens the gate again: open it
// here then, or the commands would stay dead for the rest of the run.
//
// The last run opens the gate in its own last steps, a moment before its end-of-work step
// unlocks the buttons once more; a run started in that moment would be unlocked under way by
// the old one's end, so it waits until the old run has ended.
void TForm1::startPatchRun() {
    if (const auto previous = th.lock(); previous && !previous->finished()) {
        return;
    }
    canUpdate = false;
    try {
        auto worker = std::make_shared<ThreadForDownLoad>(ui_, *this, settings_);
        th = worker;
        worker->setLowestPriority();
        worker->resume();
    } catch (...) {
        logCaughtError("the patch run could not be started");
        canUpdate = true;
        throw;
    }
}

void TForm1::checkVersion() {
    canUpdate = false;
    try {
        auto worker = std::make_shared<VersionDownloader>(ui_, *this, settings_);
        thv = worker;
        worker->setLowestPriority();
        worker->resume();
    } catch (const std::exception&) {
        // The launcher runs on without the check.
        logCaughtError("the version check could not be started");
        canUpdate = true;
    }
}

void TForm1::START_GAMEClick() {
    if (!canUpdate) {
        return;
    }
    std::error_code error;
    const std::filesystem::path clientDirectory = clientFolder(error);
    if (error) {
        return;
    }
    const std::string client = clientDirectory.string() + "/system/ravel.exe";
    if (std::filesystem::exists(client, error)) {
        // An update may have brought the file without its execute bit.
        try {
            ensureOwnerMayExecute(client);
        } catch (const ProgramStartError&) {
            logCaughtError("game client");
        }
        if (OpenExeFiles(client) && host_ != nullptr) {
            host_->minimize();
        }
    } else {
        startPatchRun();
    }
}

void TForm1::UPDATE_BUTTONMouseUp() {
    criticalCheck = false;
    doUpdate();
    animate({{UPDATE_BUTTON, 1}, {UPDATE_ON, 0}, {UPDATE_PRESS, 0}}, 0.2);
}

void TForm1::FAST_BUTTONMouseUp() {
    criticalCheck = true;
    doUpdate();
    animate({{FAST_BUTTON, 1}, {FAST_ON, 0}, {FAST_PRESS, 0}}, 0.2);
}

void TForm1::CANCEL_BUTTONClick() {
    if (canUpdate) {
        return;
    }
    std::shared_ptr<ThreadForDownLoad> worker = th.lock();
    if (!worker) {
        return;
    }
    try {
        worker->terminate();
        worker->disconnectHttp();
        // Serves the worker's hand-offs meanwhile: it ends through them.
        worker->waitFor();
    } catch (const std::exception&) {
        // The worker is left to end by itself.
        logCaughtError("cancel of the patch run");
    }
}

// A start that fails says so on the status line, and why in the log.
bool TForm1::OpenExeFiles(const std::string& sFileName) {
    const std::string folder = sFileName.substr(0, sFileName.find_last_of('/') + 1);
    const char* wine = std::getenv("CORVANE_WINE");
    try {
        startProgram(sFileName, folder, wine != nullptr && *wine != '\0' ? wine : settings_.wine);
        return true;
    } catch (const ProgramStartError& failure) {
        logCaughtError("game start");
        showStatusText(failure.kind() == ProgramStartError::Kind::NoWine
                           ? gameNeedsWineText(language)
                           : gameStartFailedText(language));
        return false;
    }
}

void TForm1::OpenUoF(const std::string& s) {
    shellOpen(s);
}

}  // namespace corvane
