// One patch run in a process of its own, so that a test can kill it at any moment:
//
//     patch_run_child FILE_AREA_URL CUSTOM_URL USER_AGENT CLIENT_FOLDER
//
// Exits 0 when the run ends updated or up to date, 1 on any other end, 2 on a wrong call.

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "patch/ThreadManager.h"
#include "platform/ClientFolder.h"
#include "platform/QueueUiThread.h"
#include "testkit/MemorySerials.h"

namespace {

using namespace corvane;

constexpr int kAllUpdated = 4;
constexpr int kUpToDate = 7;

// A window that keeps the message id the run ends with.
class ChildWindow : public PatchWindow {
  public:
    explicit ChildWindow(std::string url) : url_(std::move(url)) {}

    bool endedWell() const { return shownMessage_ == kAllUpdated || shownMessage_ == kUpToDate; }

    std::uint64_t highestAcceptedSerial(const std::string& name) override {
        return serials_.highestAcceptedSerial(name);
    }
    void acceptSerial(const std::string& name, std::uint64_t serial) override {
        serials_.acceptSerial(name, serial);
    }
    int getLanguage() const override { return 1; }
    void setStatus(int messageId) override { messageId_ = messageId; }
    bool isCriticalCheck() const override { return false; }
    void stampLastUpdate(int, const std::string&) override {}
    std::string fileAreaUrl() const override { return url_; }
    int selectedServer() const override { return 3; }
    void lockForPatching() override {}
    void unlockAfterPatching() override {}
    void showStatusText(const std::string&) override {}
    void showStatusMessage() override { shownMessage_ = messageId_; }
    double fileProgress() const override { return file_; }
    void setFileProgress(double width) override { file_ = width; }
    double totalProgress() const override { return total_; }
    void setTotalProgress(double width) override { total_ = width; }

  private:
    const std::string url_;
    testkit::MemorySerials serials_;
    int messageId_ = -1;
    int shownMessage_ = -1;
    double file_ = 0;
    double total_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: patch_run_child FILE_AREA_URL CUSTOM_URL USER_AGENT CLIENT_FOLDER\n";
        return 2;
    }
    BuildSettings settings;
    settings.customUrl = argv[2];
    settings.userAgent = argv[3];
    enterClientFolder(argv[4]);

    QueueUiThread ui;
    ChildWindow window(argv[1]);
    auto worker = std::make_shared<ThreadForDownLoad>(ui, window, settings);
    worker->resume();
    worker->waitFor();
    // Ends without the exit-time leak check of a sanitizer build: the TLS library keeps an
    // allocation for the life of the process, and the run's own code is checked in process by
    // the other patch tests.
    std::_Exit(window.endedWell() ? 0 : 1);
}
