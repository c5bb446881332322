#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainFormLayout.h"
#include "patch/PatchWindow.h"
#include "patch/ThreadManager.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/Registry.h"
#include "platform/Scene.h"
#include "platform/UiThread.h"
#include "selfupdate/VersionDownloaderThread.h"
#include "selfupdate/VersionWindow.h"
#include "settings/ConfigStore.h"
#include "settings/SettingsOwner.h"
#include "settings/StoredSerials.h"
#include "support/BuildSettings.h"
#include "support/StringList.h"

namespace corvane {

// The main window: the launcher's state for the whole run, its startup sequence, the language
// and server choice, the skinned controls' fades and button groups, the window drag and the
// player's commands. Everything but getLanguage, setStatus and isCriticalCheck runs on the UI
// thread.
class TForm1 : public PatchWindow,
               public VersionWindow,
               public SettingsOwner,
               private MainFormLayout {
  public:
    TForm1(BuildSettings settings, Clock& clock, UiThread& ui, Registry& registry);
    // A worker still running is stopped and waited for, so that it never reaches a destroyed
    // window. The launcher itself never gets here: closing its window ends the process.
    ~TForm1() override;

    // The native window around the scene; before FormCreate.
    void attachWindow(WindowHost& host);
    // The settings window: drag moves it along, the settings button calls `show`.
    void attachSettingsWindow(WindowHost& host, std::function<void()> show);
    // How this launcher gives up being the one launcher of the user before it replaces itself.
    void setOneLauncherGuardRelease(std::function<void()> release) {
        releaseGuard_ = std::move(release);
    }

    using MainFormLayout::kBarFull;
    using MainFormLayout::scene;

    // The startup sequence.
    void FormCreate();

    // Language, server, status and news page.
    int getLanguage() const override { return language.load(); }
    void setLanguage(int value);
    void setServer(int value);
    void showPage();
    void getStatus();
    void setStatus(int id) override { messageId.store(id); }

    // The four button-group changes.
    void lockForPatching() override;
    void unlockAfterPatching() override;
    void lockForVersionCheck() override;
    void unlockAfterVersionCheck() override;

    // Fades the image's opacity from where it is now to the target.
    void animateOpacity(Control& image, double target, double seconds);

    // Commands.
    void doUpdate();
    void checkVersion();
    void START_GAMEClick();
    void UPDATE_BUTTONMouseUp();
    void FAST_BUTTONMouseUp();
    void CANCEL_BUTTONClick();
    void ENGClick() { setLanguage(1); }
    void RUSClick() { setLanguage(0); }
    void SERVER_BUTTONMouseUp(int server) { setServer(server); }
    bool OpenExeFiles(const std::string& sFileName);
    void OpenUoF(const std::string& s);

    // Window drag by the background.
    void MAIN_FORMMouseDown(double x, double y);
    void MAIN_FORMMouseMove(double x, double y);
    void MAIN_FORMMouseUp();

    // State the tests and the front end look at.
    bool updatesAllowed() const { return canUpdate; }
    bool connected() const { return isConnected; }
    int announcedServers() const { return serverCount; }
    const std::string& statusMessage() const { return msg; }
    std::weak_ptr<ThreadForDownLoad> patchWorker() const { return th; }
    std::weak_ptr<VersionDownloader> versionWorker() const { return thv; }

    // PatchWindow.
    bool isCriticalCheck() const override { return criticalCheck.load(); }
    void stampLastUpdate(int server, const std::string& stamp) override;

    // AcceptedSerials of both workers: the store's section of its own.
    std::uint64_t highestAcceptedSerial(const std::string& name) override {
        return StoredSerials(*RegistreU).highestAcceptedSerial(name);
    }
    void acceptSerial(const std::string& name, std::uint64_t serial) override {
        StoredSerials(*RegistreU).acceptSerial(name, serial);
    }
    std::string fileAreaUrl() const override { return URL; }
    int selectedServer() const override { return serverNum; }
    int requestsInFlight() override;
    std::uint64_t keptDownloadsLimit() override;
    std::vector<std::filesystem::path> otherClientFolders() override;
    // Both workers': the stored proxy and cap. A store that cannot be read gives neither.
    NetworkOptions networkOptions() override;
    void showStatusText(const std::string& text) override;
    void showStatusMessage() override;
    double fileProgress() const override { return FileProgress.rect.w; }
    void setFileProgress(double width) override;
    double totalProgress() const override { return TotalProgress.rect.w; }
    void setTotalProgress(double width) override;
    void showTransferProgress(const TransferProgress& progress) override;
    void showFailureCause(const std::string& cause) override;

    // VersionWindow.
    void setCanUpdate(bool value) override { canUpdate = value; }
    void openUoF(const std::string& path) override { OpenUoF(path); }
    void releaseOneLauncherGuard() override;
    void closeMainWindow() override;

    // SettingsOwner.
    int windowLeft() const override;
    int windowTop() const override;
    std::string serverLabel(int server) const override;
    ConfigStore& store() override { return *RegistreU; }

  private:
    struct FadeStep {
        Control& image;
        double target;
    };
    using Fades = std::vector<FadeStep>;

    void bindHandlers();
    void bindKeyboard();
    void bindImageButton(Control& base, double seconds, Fades enter, Fades leave, Fades down,
                         std::function<void()> up);
    void bindFlag(Control& look, Control& hover, std::function<void()> click);
    void bindServerButton(int server);
    void animate(const Fades& fades, double seconds);
    void setOpacityNow(Control& image, double value);

    void readStoredSettings();
    void enterClientDirectory(int server);
    void removeLeftoverInstaller();
    void fetchServerSettings();
    void applyServerSettings();
    void placeNewsView();

    void startPatchRun();

    const BuildSettings settings_;
    UiThread& ui_;
    Registry& registry_;
    WindowHost* host_ = nullptr;
    WindowHost* settingsHost_ = nullptr;
    std::function<void()> showSettings_;
    std::function<void()> releaseGuard_;

    std::weak_ptr<ThreadForDownLoad> th;
    std::atomic<int> language{0};
    std::weak_ptr<VersionDownloader> thv;
    std::atomic<int> messageId{0};
    std::optional<ConfigStore> RegistreU;
    bool canUpdate = false;
    int _x = 0;
    int _y = 0;
    int serverCount = 0;
    bool canDrag = false;
    std::atomic<bool> criticalCheck{false};
    std::string URL;
    std::string msg;
    std::unique_ptr<Http> IdHTTP;
    bool isConnected = false;
    int serverNum = 0;
    StringList serverSettings;
};

}  // namespace corvane
