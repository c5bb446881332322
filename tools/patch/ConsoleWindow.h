#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>

#include "patch/PatchWindow.h"
#include "patch/TransferProgress.h"
#include "platform/Clock.h"
#include "settings/ConfigStore.h"

namespace corvane {

// How the headless patcher reports: status lines; status lines with a live progress line on a
// terminal; or one JSON object per line for scripts.
enum class ConsoleMode { Lines, Terminal, Json };

// What the run is for: fixed when it starts, as the window's copies are.
struct ConsoleRun {
    int server = 3;
    std::string fileAreaUrl;  // ends with "/"
    bool criticalCheck = false;
    int language = 1;
    int requests = kDefaultRequestsInFlight;
    NetworkOptions network;  // one cap for the whole run
    std::uint64_t keptDownloadsLimit = kDefaultKeptDownloadsLimit;
};

// The patch worker's window on a console: the worker's status texts and outcome message as
// lines, the total bar and the speed line as one progress line (sizes, rate, time left). The
// worker's steps run on the UI thread; everything written goes to `out` from there.
class ConsoleWindow : public PatchWindow {
  public:
    ConsoleWindow(std::ostream& out, ConsoleMode mode, const Clock& clock, ConfigStore& store,
                  ConsoleRun run);

    // The exit status of the run that ended: 0 up to date or updated, 130 cancelled, 1 for any
    // error text.
    int exitStatus(bool cancelRequested) const;
    // Closes the report: ends the progress line, or writes the JSON end event.
    void finish(int exitStatus);

    // PatchWindow.
    int getLanguage() const override { return run_.language; }
    void setStatus(int messageId) override { messageId_.store(messageId); }
    bool isCriticalCheck() const override { return run_.criticalCheck; }
    void stampLastUpdate(int server, const std::string& stamp) override;
    // The signed lists' serials are the launcher's own: a list older than one it accepted is
    // refused here too.
    std::uint64_t highestAcceptedSerial(const std::string& name) override;
    void acceptSerial(const std::string& name, std::uint64_t serial) override;
    std::string fileAreaUrl() const override { return run_.fileAreaUrl; }
    int selectedServer() const override { return run_.server; }
    int requestsInFlight() override { return run_.requests; }
    std::uint64_t keptDownloadsLimit() override { return run_.keptDownloadsLimit; }
    std::vector<std::filesystem::path> otherClientFolders() override;
    NetworkOptions networkOptions() override { return run_.network; }
    // A console has no buttons to lock.
    void lockForPatching() override {}
    void unlockAfterPatching() override {}
    void showStatusText(const std::string& text) override;
    void showStatusMessage() override;
    double fileProgress() const override { return fileBar_; }
    void setFileProgress(double width) override;
    double totalProgress() const override { return totalBar_; }
    void setTotalProgress(double width) override;
    void showTransferProgress(const TransferProgress& progress) override;
    void showFailureCause(const std::string& cause) override { failureCause_ = cause; }
    const std::string& failureCause() const { return failureCause_; }

  private:
    void writeLine(const std::string& text);
    void drawProgress(bool force);
    void writeProgressEvent();
    void clearProgress();
    std::string progressText() const;
    std::string totalFraction() const;

    std::ostream& out_;
    const ConsoleMode mode_;
    const Clock& clock_;
    ConfigStore& store_;
    const ConsoleRun run_;

    std::atomic<int> messageId_{-1};
    std::string lastStatus_;
    int shownMessage_ = -1;
    double fileBar_ = 0;
    double totalBar_ = 0;
    TransferProgress progress_{};
    std::string failureCause_;
    // A count of the file's bytes not written as a JSON event yet: each file's last count is
    // written.
    bool eventOwed_ = false;
    // The last event written, so that a count is never written twice.
    TransferProgress::Stage writtenStage_ = TransferProgress::Stage::None;
    std::uint64_t writtenBytes_ = 0;
    std::uint64_t writtenSize_ = 0;
    double lastDrawn_ = -1;
    bool progressShown_ = false;
};

}  // namespace corvane
