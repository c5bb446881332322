/*
 * Carries out the main window's startup and keeps its status line, bars, server row and news page
 * in step with the player's choices. FormCreate opens the store first, because the later steps
 * read and write it, then restores language and server, fetches the signed server settings and
 * ends by starting the version check. Store access mostly goes through guardStore, so a failing
 * store leaves the value in memory standing. The outcome of the settings fetch is kept in
 * isConnected, which decides whether a news page is loaded at all. The workers are held by weak
 * pointers, and the destructor waits for those still alive.
 */
#include "app/MainForm.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "app/ServerSettings.h"
#include "app/StatusMessages.h"
#include "patch/ProgressLine.h"
#include "platform/ClientFolder.h"
#include "platform/HttpSetup.h"
#include "platform/Log.h"
#include "platform/SignedText.h"
#include "settings/StoredSerials.h"
#include "settings/StoredSettings.h"

namespace corvane {
namespace {

constexpr std::uint64_t kServerSettingsMaxBytes = 64 * 1024;
constexpr long kServerSettingsDeadlineMs = 10000;

// A store that cannot be read or written must not stop the launcher: the player keeps a
// working window with the defaults, and the reason is left where a support person can find it.
void reportStoreError(const std::exception& error, const char* consequence) {
    std::cerr << "Corvane: settings store: " << error.what() << "; " << consequence << '\n';
    logError(std::string("settings store: ") + error.what() + "; " + consequence);
}

// Startup waits for the server settings; a silent host must not hold the window back long.
constexpr long kSettingsTimeoutMs = 5000;

constexpr const char* kDefaultUsed = "the default is used";
constexpr const char* kForThisRunOnly = "the choice holds for this run only";

// Swallows StoreError and RegistryError only; any other exception passes on to the caller. A read
// that throws never reaches the assignment inside the operation, so the caller's variable keeps
// the default it was given beforehand.
template <typename Operation>
void guardStore(Operation operation, const char* consequence) {
    try {
        operation();
    } catch (const StoreError& error) {
        reportStoreError(error, consequence);
    } catch (const RegistryError& error) {
        reportStoreError(error, consequence);
    }
}

}  // namespace

// Only wires up input; the store is opened in FormCreate. The UI thread and the registry are kept
// by reference, so both must outlive the form.
TForm1::TForm1(BuildSettings settings, Clock& clock, UiThread& ui, Registry& registry)
    : MainFormLayout(clock), settings_(std::move(settings)), ui_(ui), registry_(registry) {
    bindHandlers();
    bindKeyboard();
}

TForm1::~TForm1() {
    if (auto worker = th.lock()) {
        // The stop request and the cut connection come before the wait, so that the wait need not
        // last as long as a transfer. The wait must happen here, while the members the worker
        // reaches through its window still exist.
        worker->terminate();
        worker->disconnectHttp();
        worker->waitFor();
    }
    if (auto worker = thv.lock()) {
        worker->waitFor();
    }
}

void TForm1::attachWindow(WindowHost& host) {
    // Not owned: the host must outlive its use here. Until this call the pointer is null, which
    // closing and the position queries allow for.
    host_ = &host;
}

void TForm1::attachSettingsWindow(WindowHost& host, std::function<void()> show) {
    settingsHost_ = &host;
    showSettings_ = std::move(show);
}

void TForm1::FormCreate() {
    serverSettings.clear();
    // Reset before setLanguage, which looks this id up for the status line.
    messageId = -1;
    RegistreU.emplace(registry_);
    readStoredSettings();
    // isConnected is still false here, so the showPage calls inside setLanguage and setServer load
    // nothing. The page is loaded further down, once the fetch has succeeded.
    setLanguage(language);
    setServer(serverNum);
    enterClientDirectory(serverNum);
    // Looks for a relative path, so it has to follow the change into the client folder.
    removeLeftoverInstaller();
    canUpdate = true;
    criticalCheck = true;
    // Needs the open store, for the accepted serials and the proxy.
    fetchServerSettings();
    applyServerSettings();
    showPage();
    placeNewsView();
    // Comes last because it clears canUpdate again: the commands stay shut until the version check
    // is over or could not be started.
    checkVersion();
    scene.changed();
}

void TForm1::readStoredSettings() {
    language = kDefaultLanguage;
    serverNum = kDefaultServer;
    guardStore([&] { language = storedLanguage(*RegistreU); }, kDefaultUsed);
    guardStore([&] { serverNum = storedServer(*RegistreU); }, kDefaultUsed);
}

int TForm1::requestsInFlight() {
    int requests = kDefaultRequestsInFlight;
    if (!RegistreU) {
        // A command before the window's creation has run: no store is open yet.
        return requests;
    }
    guardStore([&] { requests = storedRequestsInFlight(*RegistreU); }, kDefaultUsed);
    return requests;
}

std::uint64_t TForm1::keptDownloadsLimit() {
    std::uint64_t limit = kDefaultKeptDownloadsLimit;
    if (RegistreU) {
        // A store without this value and a store that cannot be read both end with the default
        // limit.
        guardStore([&] { limit = storedKeptDownloadsLimit(*RegistreU).value_or(limit); },
                   kDefaultUsed);
    }
    return limit;
}

std::vector<std::filesystem::path> TForm1::otherClientFolders() {
    std::vector<std::filesystem::path> folders;
    if (RegistreU) {
        guardStore(
            [&] {
                // The whole list is fetched before the loop adds anything, so a failure in that
                // call leaves the result empty.
                for (const std::string& folder : otherClientDirectories(*RegistreU, serverNum)) {
                    folders.emplace_back(folder);
                }
            },
            kDefaultUsed);
    }
    return folders;
}

void TForm1::enterClientDirectory(int server) {
    if (!isServer(server)) {
        return;
    }
    std::string dir = clientFolderText();
    // If the store cannot be read, dir keeps the text taken above and that folder is entered
    // instead.
    guardStore([&] { dir = clientDirectoryOrDefault(*RegistreU, server); }, kDefaultUsed);
    enterClientFolder(dir, "client folder of server " + std::to_string(server));
}

void TForm1::removeLeftoverInstaller() {
    const std::filesystem::path installer = "Installer.bat";
    std::error_code error;
    // symlink_status does not follow a link, so a dangling link is found too, and remove deletes
    // the link and not its target. A missing file gives a status for which exists is false.
    const auto status = std::filesystem::symlink_status(installer, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        // remove returns false without an error when the file has vanished in the meantime, which
        // is not worth a log entry.
        if (!std::filesystem::remove(installer, error) && error) {
            logError("leftover Installer.bat cannot be removed: " + error.message());
        }
    }
}

void TForm1::fetchServerSettings() {
    try {
        IdHTTP = createHttp(settings_.userAgent, kSettingsTimeoutMs, kSettingsTimeoutMs);
        IdHTTP->setCaFile(settings_.caFile);
        // The fetch holds the window's thread before the window exists: a host that sends
        // without end, or one byte at a time, must neither fill memory nor hold the start.
        IdHTTP->setMaxBodyBytes(kServerSettingsMaxBytes);
        IdHTTP->setDeadlineMs(kServerSettingsDeadlineMs);
        IdHTTP->setClock(scene.clock());
        // Only the proxy is taken from the stored options; this short fetch runs without the rate
        // cap.
        IdHTTP->setNetwork({.proxy = networkOptions().proxy, .rateCap = nullptr});
        StoredSerials serials(*RegistreU);
        // Everything that can throw comes before isConnected is set. A store error while the
        // serials are used therefore counts as an unreachable host as well.
        serverSettings.setText(getSignedText(*IdHTTP, settings_.distUrl + "Settings.txt",
                                             "Settings.txt", {settings_.publisherKey, serials}));
        isConnected = true;
    } catch (const std::exception&) {
        // Without the host the launcher still works with four unnamed servers and no news.
        logCaughtError("server settings " + settings_.distUrl + "Settings.txt");
        isConnected = false;
        serverSettings.clear();
    }
}

NetworkOptions TForm1::networkOptions() {
    if (!RegistreU) {
        return {};
    }
    try {
        return storedNetworkOptions(*RegistreU);
    } catch (const StoreError& error) {
        logError(std::string("network settings cannot be read: ") + error.what());
        return {};
    }
}

// A first line that is not a number says nothing about which servers exist, so none is
// hidden: a player must not lose the server they play on to a typo in the host's file.
void TForm1::applyServerSettings() {
    const std::optional<ServerSettingsFile> file = readServerSettings(serverSettings);
    if (!file) {
        return;
    }
    if (file->serverCount) {
        serverCount = *file->serverCount;
        // With a count of 2, servers 4 and 3 lose their name, split and button while server 2
        // stays. Server 1 is never hidden, even for a count of 0.
        for (int server = 4; server >= 2; --server) {
            if (serverCount < server) {
                SERVER_NAME[server]->visible = false;
                SERVER_SPLIT[server]->visible = false;
                SERVER_BUTTON[server]->visible = false;
            }
        }
    }
    for (int server = 1; server <= 4; ++server) {
        // The names are counted from 0 and the controls from 1, so server 1 takes names[0].
        SERVER_NAME[server]->text = file->names[server - 1];
    }
}

void TForm1::placeNewsView() {
    // Starts right below the 40 high server row and ends at 378, above the status line.
    ChromiumFMX1.rect = Rect{0, 40, 700, 338};
    if (!isConnected) {
        ChromiumFMX1.visible = false;
    }
}

void TForm1::setLanguage(int value) {
    language = value;
    guardStore([&] { storeLanguage(*RegistreU, value); }, kForThisRunOnly);
    if (value == 0 || value == 1) {
        setOpacityNow(ENG_SELECTED, value == 1 ? 1 : 0);
        setOpacityNow(RUS_SELECTED, value == 0 ? 1 : 0);
    }
    getStatus();
    // Puts the numbered message back, so a text that showStatusText wrote directly, such as a
    // failed game start, is replaced by a language switch.
    STATUS.text = msg;
    showPage();
    scene.changed();
}

void TForm1::setServer(int value) {
    serverNum = value;
    guardStore([&] { storeServer(*RegistreU, value); }, kForThisRunOnly);
    if (isServer(value)) {
        // Server 2 gives distUrl followed by "patchlist_2/"; the closing slash lets file names be
        // appended as they are.
        URL = settings_.distUrl + "patchlist_" + std::to_string(value) + "/";
        for (int server = 1; server <= 4; ++server) {
            setOpacityNow(*SERVER_BUTTON_SELECTED[server], server == value ? 1 : 0);
        }
        enterClientDirectory(value);
    }
    showPage();
    scene.changed();
}

void TForm1::showPage() {
    if (!isConnected) {
        return;
    }
    // Server 2 in English loads newsUrl followed by "upd/2?lang=eng". A language other than 0 or 1
    // leaves the page as it is.
    const std::string page = settings_.newsUrl + "upd/" + std::to_string(serverNum);
    if (language == 1) {
        ChromiumFMX1.load(page + "?lang=eng");
    } else if (language == 0) {
        ChromiumFMX1.load(page + "?lang=ru");
    }
}

void TForm1::getStatus() {
    const int lang = language;
    if (lang != 0 && lang != 1) {
        return;
    }
    // An id without a text keeps the previous msg, so the status line is not blanked.
    if (const std::optional<std::string> text = statusMessageText(messageId)) {
        msg = *text;
    }
}

void TForm1::stampLastUpdate(int server, const std::string& stamp) {
    // The qualification is needed: unqualified, the name would find this member and not the free
    // function.
    corvane::stampLastUpdate(*RegistreU, server, stamp);
}

void TForm1::showStatusText(const std::string& text) {
    STATUS.text = text;
    scene.changed();
}

void TForm1::showStatusMessage() {
    getStatus();
    showStatusText(msg);
}

void TForm1::setFileProgress(double width) {
    // The bar's width is itself the stored progress, which fileProgress reads back. The value
    // passes through float, so it may come back slightly rounded.
    FileProgress.rect.w = static_cast<float>(width);
    scene.changed();
}

void TForm1::showTransferProgress(const TransferProgress& progress) {
    SPEED_LINE.text = progressLineText(language.load(), progress);
    // An empty text hides the line instead of leaving a stale speed on display.
    SPEED_LINE.visible = !SPEED_LINE.text.empty();
    scene.changed();
}

void TForm1::showFailureCause(const std::string& cause) {
    // Shares the line with the transfer progress, so whichever is written last is what the player
    // sees.
    SPEED_LINE.text = cause;
    SPEED_LINE.visible = !cause.empty();
    scene.changed();
}

void TForm1::setTotalProgress(double width) {
    TotalProgress.rect.w = static_cast<float>(width);
    scene.changed();
}

void TForm1::releaseOneLauncherGuard() {
    if (releaseGuard_) {
        releaseGuard_();
    }
}

void TForm1::closeMainWindow() {
    if (host_ != nullptr) {
        host_->close();
    }
}

int TForm1::windowLeft() const {
    return host_ != nullptr ? host_->left() : 0;
}

int TForm1::windowTop() const {
    return host_ != nullptr ? host_->top() : 0;
}

std::string TForm1::serverLabel(int server) const {
    // The range check comes first because slot 0 of the table is null and there is no slot past 4.
    return isServer(server) ? SERVER_NAME[server]->text : std::string();
}

}  // namespace corvane
