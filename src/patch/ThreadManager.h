#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "patch/DiskFloor.h"
#include "patch/PatchWindow.h"
#include "platform/FramePacer.h"
#include "platform/Http.h"
#include "platform/HttpSetup.h"
#include "platform/WorkerThread.h"
#include "support/BuildSettings.h"
#include "support/StringList.h"

namespace corvane {

// A file of the update queue with the digest its decoded content must have.
struct QueuedFile {
    std::string path;  // entry path: backslash-separated, relative to the client directory
    std::string digest;
};

// The background worker of a patch run.
class ThreadForDownLoad : public WorkerThread, private HttpWorkEvents {
  public:
    // Runs on the UI thread, where the command runs: takes the run's own copies of the
    // server's file area, the server number and the client directory (the current directory),
    // so that a server change during the run cannot mix two servers. The clock paces the
    // file bar's hand-offs.
    ThreadForDownLoad(UiThread& ui, PatchWindow& window, const BuildSettings& settings,
                      const Clock& clock = steadyClock());

    // Breaks the worker's transfer in progress; does nothing when the worker has no client.
    // Safe from any thread.
    void disconnectHttp();

  protected:
    void Execute() override;

  private:
    // Worker steps.
    void createHttp();
    void checkFiles();
    void fetchLists();
    std::string patchListName() const;
    std::string fetchList(const std::string& address, bool isPatchList);
    void checkEntry(const std::string& entry);
    // Whether the local file must be replaced; nothing when the run was cancelled meanwhile.
    std::optional<bool> differsFromList(const std::filesystem::path& local, const std::string& path,
                                        const std::string& digest);
    void updateFiles();
    void downloadFile(Http& client, const std::string& address, const std::string& path);
    // False when the target kept its content (a cut download or a digest mismatch).
    bool unpackFile(const std::string& path, const std::string& digest);
    void showFinalStatus(std::size_t queued);
    void releaseRun();
    void setStatusText(std::string text);

    // Events of the worker's client, on the worker thread.
    void httpWorkBegin(std::int64_t announced) override;
    void httpWork(std::int64_t countSoFar) override;
    void httpWorkEnd() override;

    // Hand-off steps, each run on the UI thread while the worker waits.
    void showStatus();
    void showStatusMessage();
    void resetFileProgress();
    void resetTotalProgress();
    void setFileProgress();
    void stepTotalProgress();
    void fillProgressBars();
    void lockForPatching();
    void unlockAfterPatching();

    // End-of-run handler, on the UI thread.
    void workerTerminated();

    PatchWindow& window_;
    const BuildSettings settings_;
    const std::string URL;
    const int serverNum;
    std::error_code clientDirError_;  // the current directory could not be read (removed)
    const std::filesystem::path clientDir_;
    const DiskFloor diskFloor_;

    std::mutex httpLock_;  // guards the pointer against disconnectHttp from the UI thread
    std::unique_ptr<Http> http;

    std::chrono::system_clock::time_point today;
    StringList listF;
    StringList ListWithNormalF;
    StringList ListWithCriticalF;
    StringList ListWithCustom1;
    StringList ListWithCustom2;
    StringList ListWithCustom3;
    std::vector<QueuedFile> ListWithUpdate;
    double fileprogressV = 0;
    double fileprogressM = 0;
    // About 60 file-bar hand-offs a second reach the window, however fast the bytes arrive;
    // the last value of a transfer is always handed off before its end.
    FramePacer fileBarPacer_;
    double totalprogressV = 0;
    std::string status;

    bool patchListUnavailable_ = false;
    std::size_t filesNotReplaced_ = 0;
};

}  // namespace corvane
