/*
 * Puts a recording window and a loopback server around the version worker, so that a test can run
 * one check and then look at what was shown, fetched and written. A test routes a version text and
 * a launcher with publish(), starts the worker through runWorker(), and reads the window's events,
 * the server's requests and the temporary folders afterwards. USERPROFILE and the current
 * directory point into those folders for as long as the fixture lives. What a test changes in the
 * window has to be set before the run or from inside onEvent.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "integration/SignatureFaults.h"
#include "selfupdate/VersionDownloaderThread.h"
#include "selfupdate/VersionWindow.h"
#include "sign/Signer.h"
#include "testkit/EnvGuard.h"
#include "testkit/LogCapture.h"
#include "testkit/ManualUiThread.h"
#include "testkit/MemorySerials.h"
#include "testkit/TempDir.h"
#include "testkit/TestServer.h"

namespace corvane::selfupdatetest {

namespace fs = std::filesystem;
using testkit::EnvGuard;

inline const std::string kToken = "CORVANE_LAUNCHER_PATCHER_";
// The literal is split after \x7F because a hex escape swallows the hex digits behind it, and the
// E of ELF is one. The length is 1 + 16 = 17, so with the filler the launcher has 5017 bytes.
inline const std::string kLauncherBytes = std::string(
                                              "\x7F"
                                              "ELF new launcher",
                                              17) +
                                          std::string(5000, 'x');

// The main window as the version worker sees it: records every hand-off in order and lets a
// test act from inside one, on the UI thread.
class RecordingVersionWindow : public VersionWindow {
  public:
    int getLanguage() const override { return language.load(); }
    void setStatus(int messageId) override { record("setStatus " + std::to_string(messageId)); }
    bool launcherFolderWritable() const override { return writableLauncherFolder.load(); }
    // The launcher runs from the client folder's Corvane.exe unless a test says otherwise.
    fs::path runningLauncherFile() const override {
        std::lock_guard guard(mutex_);
        // The current directory is read at the call, so a test that moves into another folder
        // after the window was built gets that folder's Corvane.exe.
        return runningLauncher.empty() ? fs::current_path() / "Corvane.exe" : runningLauncher;
    }
    void runFrom(const fs::path& file) {
        std::lock_guard guard(mutex_);
        runningLauncher = file;
    }

    void lockForVersionCheck() override { record("lock"); }
    void unlockAfterVersionCheck() override { record("unlock"); }
    void setCanUpdate(bool value) override { record(value ? "canUpdate 1" : "canUpdate 0"); }
    void showStatusText(const std::string& text) override { record("status " + text); }
    void setFileProgress(double width) override {
        {
            // The lock ends before record(), which takes the same non-recursive mutex. The width
            // is stored first, so a handler of "bar" already finds it in widths.
            std::lock_guard guard(mutex_);
            widths.push_back(width);
        }
        record("bar");
    }
    void openUoF(const std::string& path) override { record("open " + path); }
    void releaseOneLauncherGuard() override { record("release guard"); }
    void closeMainWindow() override { record("close"); }
    std::uint64_t highestAcceptedSerial(const std::string& name) override {
        return serials.highestAcceptedSerial(name);
    }
    void acceptSerial(const std::string& name, std::uint64_t serial) override {
        serials.acceptSerial(name, serial);
    }

    std::vector<std::string> events() const {
        std::lock_guard guard(mutex_);
        return events_;
    }
    // Compares whole events, so a status text needs its prefix: saw("status Updating").
    bool saw(const std::string& event) const {
        const auto all = events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }
    std::vector<std::string> statusTexts() const {
        std::vector<std::string> texts;
        for (const std::string& event : events()) {
            // The prefix has 7 characters: "status Updating" gives "Updating", while "setStatus 1"
            // does not match.
            if (event.starts_with("status ")) {
                texts.push_back(event.substr(7));
            }
        }
        return texts;
    }

    std::atomic<int> language{1};
    std::atomic<bool> writableLauncherFolder{true};
    testkit::MemorySerials serials;
    // Tests read this without the mutex, so only once the worker has finished.
    std::vector<double> widths;
    std::function<void(const std::string&)> onEvent;

  private:
    void record(const std::string& event) {
        {
            std::lock_guard guard(mutex_);
            events_.push_back(event);
        }
        // Called with the mutex released, so a handler may call events() or saw(); its own event
        // is already in the list.
        if (onEvent) {
            onEvent(event);
        }
    }

    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    fs::path runningLauncher;
};

// A version check against a loopback distribution host, with the profile folder and the client
// directory in temporary folders of their own.
class VersionWorkerTest : public testing::Test {
  protected:
    VersionWorkerTest() { fs::create_directories(profileDir); }

    BuildSettings settings() const {
        BuildSettings built;
        built.distUrl = server.url("/dist/");
        built.userAgent = kToken;
        built.currentVersion = "1.1";
        built.exeName = "Corvane.exe";
        built.publisherKey = publisher.publicKeyHex();
        built.maxLauncherBytes = 1 << 20;
        return built;
    }

    // Version.txt with the publisher's signature beside it (or the fault's), and the launcher.
    void publish(const std::string& version, testkit::Reply launcher,
                 testkit::SignatureFault fault = testkit::SignatureFault::None) {
        server.route("/dist/Version.txt", testkit::Reply{.body = version});
        // Without a signature from signatureFor no route is set for Version.txt.sig.
        if (const auto signature =
                testkit::signatureFor(publisher, "Version.txt", version, fault, window.serials)) {
            server.route("/dist/Version.txt.sig", testkit::Reply{.body = *signature});
        }
        server.route("/dist/Corvane.exe", std::move(launcher));
    }
    void publishSigned(const std::string& version) {
        publish(version, testkit::Reply{.body = publisher.sign(kLauncherBytes, version)});
    }

    void runWorker(const BuildSettings& built) {
        auto worker = std::make_shared<VersionDownloader>(ui, window, built);
        worker->setLowestPriority();
        worker->resume();
        // The hand-offs to the window run here, on the test's own thread, until the worker is
        // done; checks after this call see the complete run.
        ui.serveUntil([&] { return worker->finished(); });
    }
    void runWorker() { runWorker(settings()); }

    bool launcherRequested() const {
        const auto requests = server.requests();
        return std::any_of(requests.begin(), requests.end(), [](const auto& request) {
            return request.target == "/dist/Corvane.exe";
        });
    }
    // The last two steps of every path: the buttons come back, then the gate opens.
    void expectUnlockedAtTheEnd() const {
        const auto events = window.events();
        // Keeps size() - 2 from wrapping around on a short list. A failed ASSERT leaves only this
        // helper, not the calling test.
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[events.size() - 2], "unlock");
        EXPECT_EQ(events.back(), "canUpdate 1");
    }

    testkit::LogCapture playerLog;
    testkit::TestServer server;
    testkit::TempDir home;
    const fs::path profileDir = home.path() / "my profile";
    EnvGuard profileVariable{"USERPROFILE", profileDir.string()};
    testkit::TempDir client;
    // Declared after client, so it is destroyed before that folder is.
    testkit::CurrentDirGuard currentDir{client.path()};
    testkit::ManualUiThread ui;
    RecordingVersionWindow window;
    SigningKey publisher = SigningKey::generate();
};

}  // namespace corvane::selfupdatetest
