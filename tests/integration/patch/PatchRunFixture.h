/*
 * Shared ground for tests that run the patch worker against a local HTTP server and temporary
 * folders. A test fills the client and server folders, sets fields of the window and settings,
 * then starts a worker; while the test thread waits, it plays the UI thread and serves the
 * worker's hand-offs. The window logs what it is told to show as lines of text and then calls the
 * test's hook, so a test can act between two steps. Afterwards the test compares that log, the
 * recorded requests and the files left in the client folder.
 */
#pragma once

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "patch/ThreadManager.h"
#include "platform/Registry.h"
#include "settings/ConfigStore.h"
#include "settings/StoredSerials.h"
#include "settings/StoredSettings.h"
#include "support/md5.h"
#include "testkit/Content.h"
#include "testkit/LogCapture.h"
#include "testkit/ManualUiThread.h"
#include "testkit/TempDir.h"
#include "testkit/TestServer.h"

namespace corvane::patchtest {

namespace fs = std::filesystem;
using testkit::bzip2Of;
using testkit::md5TextOf;

inline const std::string kToken = "CORVANE_LAUNCHER_PATCHER_";
inline const std::string kEmptyDigest = "D41D8CD98F00B204E9800998ECF8427E";

// Throws on a failed write, so that a broken setup is not taken for the worker's doing. Binary
// mode keeps the lists' line ends as written, and missing parent folders are made.
inline void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// The main window as the worker sees it: records every hand-off in order, and lets a test act
// from inside a hand-off, on the UI thread, the way a click between two steps would.
class RecordingWindow : public PatchWindow {
  public:
    explicit RecordingWindow(ConfigStore& store) : store_(store) {}

    int getLanguage() const override { return language.load(); }
    void setStatus(int messageId) override { this->messageId.store(messageId); }
    bool isCriticalCheck() const override { return criticalCheck.load(); }
    void stampLastUpdate(int server, const std::string& stamp) override {
        // Qualified, because inside the class the plain name finds this method and hides the free
        // function.
        corvane::stampLastUpdate(store_, server, stamp);
    }
    std::uint64_t highestAcceptedSerial(const std::string& name) override {
        return StoredSerials(store_).highestAcceptedSerial(name);
    }
    void acceptSerial(const std::string& name, std::uint64_t serial) override {
        StoredSerials(store_).acceptSerial(name, serial);
    }
    std::string fileAreaUrl() const override { return url; }
    int selectedServer() const override { return server; }
    int requestsInFlight() override { return requests; }
    std::vector<fs::path> otherClientFolders() override { return others; }

    void lockForPatching() override { record("lock"); }
    void unlockAfterPatching() override { record("unlock"); }
    void showStatusText(const std::string& text) override { record("status " + text); }
    // Takes no id: it records the one last given to setStatus, so that call has to come first. The
    // tests read 4 as updated, 6 as cancelled and 7 as nothing to update.
    void showStatusMessage() override { record("message " + std::to_string(messageId.load())); }
    double fileProgress() const override { return file; }
    // The field changes before the record, so a hook that reads it sees the new width.
    // std::to_string gives six decimals: 199 is logged as "file 199.000000".
    void setFileProgress(double width) override {
        file = width;
        record("file " + std::to_string(width));
    }
    double totalProgress() const override { return total; }
    void setTotalProgress(double width) override {
        total = width;
        record("total " + std::to_string(width));
    }

    // The hand-offs whose record starts with one of the prefixes, in order.
    std::vector<std::string> steps(const std::vector<std::string>& prefixes) const {
        std::vector<std::string> picked;
        for (const std::string& step : log) {
            for (const std::string& prefix : prefixes) {
                // rfind with position 0 matches only at the start. The break keeps a step that
                // fits two prefixes from being listed twice.
                if (step.rfind(prefix, 0) == 0) {
                    picked.push_back(step);
                    break;
                }
            }
        }
        return picked;
    }

    // The file-bar steps between a file's download text and its update text.
    std::vector<std::string> fileBarDuring(const std::string& name) const {
        // If the download text never came, begin is the end of the log and the result is empty;
        // without an update text the steps run to the end of the log.
        const auto begin = std::find(log.begin(), log.end(), "status Download : " + name);
        const auto end = std::find(begin, log.end(), "status Updating : " + name);
        std::vector<std::string> bar;
        std::copy_if(begin, end, std::back_inserter(bar),
                     [](const std::string& step) { return step.rfind("file", 0) == 0; });
        return bar;
    }

    std::atomic<int> language{1};
    std::atomic<int> messageId{-1};
    std::atomic<bool> criticalCheck{false};
    std::string url;
    int server = 3;
    int requests = kDefaultRequestsInFlight;
    std::vector<fs::path> others;
    double file = 398;
    double total = 398;
    std::vector<std::string> log;
    // Called on the UI thread after each hand-off is recorded.
    std::function<void(const std::string& step)> onStep;

  private:
    void record(const std::string& step) {
        // Logged first, so the hook finds its own step already at the end of the log. An unset
        // hook is skipped because calling an empty std::function throws.
        log.push_back(step);
        if (onStep) {
            onStep(step);
        }
    }

    ConfigStore& store_;
};

// A client folder, a server folder served by the fault-injecting server, a store in a hive of
// its own, and the window; the test thread is the UI thread.
class PatchRunTest : public testing::Test {
  public:
    PatchRunTest()
        : client(root.path() / "client"),
          serverFolder(root.path() / "server" / "patchlist_3"),
          registry(root.path() / "user.reg"),
          store(registry),
          window(store) {
        fs::create_directories(client);
        fs::create_directories(serverFolder);
        // Serves the parent of serverFolder, so that /dist/patchlist_3/ lands in serverFolder. The
        // settings below send the same token as user agent.
        server.serveDirectory("/dist/", root.path() / "server", kToken);
        for (int n = 1; n <= 3; ++n) {
            server.route(customTarget(n), testkit::Reply{.body = "custom line"});
        }
        window.url = server.url("/dist/patchlist_3/");
        settings.distUrl = server.url("/dist/");
        settings.customUrl = server.url("/custom/");
        settings.userAgent = kToken;
    }

    ~PatchRunTest() override {
        for (int holder : heldOpen) {
            ::close(holder);
        }
    }

    // Locks a file the way the running game client holds its files.
    void holdOpen(const fs::path& file) {
        const int holder = ::open(file.c_str(), O_RDONLY);
        ASSERT_GE(holder, 0);
        // Noted before the lock is tried, so the destructor closes it even if locking fails. A
        // flock lock belongs to this one opening of the file, so it also conflicts with another
        // opening in the same process.
        heldOpen.push_back(holder);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    }

    static std::string customTarget(int n) {
        return "/custom/custom_patchlist" + std::to_string(n) + "/list.patchl";
    }

    void setPatchList(const std::string& text) {
        writeFile(serverFolder / "patchlist.patchl", text);
    }
    // The server's bzip2 file of an entry path.
    void serveFile(const std::string& entryPath, const std::string& content) {
        writeFile(serverFile(entryPath), bzip2Of(content));
    }
    fs::path serverFile(const std::string& entryPath) const {
        // Joined as text: an entry path starts with a slash, and operator/ would take it as
        // absolute and drop the folder. The entry \a.txt gives a.txt.zip inside serverFolder.
        return fs::path(serverFolder.string() + slashed(entryPath) + ".zip");
    }
    fs::path clientFile(const std::string& entryPath) const {
        return fs::path(client.string() + slashed(entryPath));
    }
    void writeClientFile(const std::string& entryPath, const std::string& content) {
        writeFile(clientFile(entryPath), content);
    }
    static std::string slashed(std::string path) {
        for (char& c : path) {
            if (c == '\\') {
                c = '/';
            }
        }
        return path;
    }

    // Starts a worker the way the start command does and waits for it, serving its hand-offs.
    std::shared_ptr<ThreadForDownLoad> startWorker(const Clock& clock = steadyClock()) {
        // The worker is made and resumed while the client folder is the current one; the guard
        // puts the old folder back on return, when the run may still be going.
        testkit::CurrentDirGuard inClient(client);
        auto worker = std::make_shared<ThreadForDownLoad>(ui, window, settings, clock);
        worker->setLowestPriority();
        worker->resume();
        return worker;
    }
    void runWorker() {
        auto worker = startWorker();
        worker->waitFor();
    }

    std::string lastUpdate(int server) {
        return store.ReadString("Settings", "lastUpdate" + std::to_string(server), "");
    }
    // The targets asked for, but the mirror list and the release file that each run reads
    // first.
    std::vector<std::string> targets() const {
        std::vector<std::string> seen;
        for (const auto& request : server.requests()) {
            if (!request.target.ends_with("/release.txt") &&
                request.target != "/dist/mirrors.txt") {
                seen.push_back(request.target);
            }
        }
        return seen;
    }
    std::size_t requestCount(const std::string& target) const {
        const auto seen = targets();
        return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), target));
    }
    // Every file in the client folder, relative to it.
    std::set<std::string> clientFiles() const {
        std::set<std::string> files;
        for (const auto& item : fs::recursive_directory_iterator(client)) {
            // Folders are skipped, so an empty one left behind does not show here; files in the
            // hidden folder do.
            if (!item.is_directory()) {
                files.insert(fs::relative(item.path(), client).string());
            }
        }
        return files;
    }
    std::vector<std::string> statusSteps() const { return window.steps({"status", "message"}); }

    // Declaration order is construction order: the log capture comes first and goes last, root
    // exists before the paths made from it, and the registry, store and window each need the one
    // before.
    testkit::LogCapture playerLog;
    testkit::TempDir root;
    fs::path client;
    fs::path serverFolder;
    testkit::ManualUiThread ui;
    testkit::TestServer server;
    Registry registry;
    ConfigStore store;
    RecordingWindow window;
    BuildSettings settings;
    std::vector<int> heldOpen;
};

}  // namespace corvane::patchtest
