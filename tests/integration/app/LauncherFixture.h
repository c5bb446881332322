/*
 * Drives the launcher's form through startup and clicks with a fake window, a manual clock and a
 * UI thread served by hand, so the test decides when worker hand-offs run. After construction a
 * test can add routes or change settings, then calls start(), which creates the form that the
 * control, click and serving helpers need. The config variable and current folder belong to the
 * whole process, so two fixtures must not be alive in it at once.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/FakeWindowHost.h"
#include "app/MainForm.h"
#include "settings/ConfigStore.h"
#include "testkit/LogCapture.h"
#include "testkit/ManualClock.h"
#include "testkit/ManualUiThread.h"
#include "testkit/TempDir.h"
#include "testkit/TestServer.h"

namespace corvane::testkit {

// A launcher against a test distribution host, with its own hive and start folder. The host
// publishes the build's own version, so the startup version check ends at once.
class LauncherFixture : public ::testing::Test {
  protected:
    LauncherFixture()
        : savedConfigHome_(readEnv("XDG_CONFIG_HOME")),
          startDir(root.path() / "start"),
          registry(root.path() / "config" / "corvane" / "user.reg") {
        // The old value was saved in the first initialiser, before this overwrites it.
        setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
        std::filesystem::create_directories(startDir);
        inStartDir_.emplace(startDir);
        settings.distUrl = server.url("/");
        settings.newsUrl = "https://news.test/";
        settings.customUrl = server.url("/custom/");
        settings.userAgent = "CORVANE_LAUNCHER_PATCHER_";
        settings.currentVersion = "1.1";
        server.route("/Version.txt", Reply{.body = settings.currentVersion});
    }

    ~LauncherFixture() override {
        // The form goes first, while the server, clock and UI thread it works with still exist;
        // the start folder is left before root goes.
        form.reset();
        inStartDir_.reset();
        if (savedConfigHome_) {
            setenv("XDG_CONFIG_HOME", savedConfigHome_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }

    void serveSettingsFile(const std::string& body) {
        server.route("/Settings.txt", Reply{.body = body, .requiredUserAgent = settings.userAgent});
    }

    // Creates the window, runs its startup and serves the UI thread until the version check
    // has ended.
    void start() {
        form = std::make_unique<TForm1>(settings, clock, ui, registry);
        form->attachWindow(host);
        form->FormCreate();
        serveUntilIdle();
    }

    // Serves the workers' hand-offs until no worker is busy and the last patch run has ended.
    void serveUntilIdle() {
        ui.serveUntil([this] {
            // An empty pointer means no patch run exists, or it is already gone; both count as
            // ended.
            const auto run = form->patchWorker().lock();
            return form->updatesAllowed() && (!run || run->finished());
        });
    }

    Control& control(const std::string& name) { return form->scene[name]; }

    void click(double x, double y, MouseButton button = MouseButton::Left) {
        form->scene.mouseDown(button, x, y);
        form->scene.mouseUp(button, x, y);
    }

    // Reads through a new store on the same registry; the default tells an absent entry from an
    // empty one.
    std::string stored(const std::string& ident) {
        ConfigStore store(registry);
        return store.ReadString("Settings", ident, "<absent>");
    }

    std::size_t requestsFor(const std::string& target) const {
        std::size_t count = 0;
        for (const RecordedRequest& request : server.requests()) {
            count += request.target == target ? 1 : 0;
        }
        return count;
    }

    static std::filesystem::path currentDir() { return std::filesystem::current_path(); }

    // Keeps an unset variable apart from an empty one, so the destructor can restore either state.
    static std::optional<std::string> readEnv(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }

    std::optional<std::string> savedConfigHome_;
    LogCapture playerLog;
    // Declared before startDir and registry, whose initialisers use its path.
    TempDir root;
    std::filesystem::path startDir;
    // Optional, so it can be entered once the folder exists and left early.
    std::optional<CurrentDirGuard> inStartDir_;
    TestServer server;
    BuildSettings settings;
    ManualClock clock;
    ManualUiThread ui;
    Registry registry;
    FakeWindowHost host{300, 200};
    std::unique_ptr<TForm1> form;
};

}  // namespace corvane::testkit
