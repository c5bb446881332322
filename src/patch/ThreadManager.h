#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "patch/ChunkFetcher.h"
#include "patch/ChunkManifest.h"
#include "patch/DiskFloor.h"
#include "patch/HandOffs.h"
#include "patch/PatchWindow.h"
#include "patch/QueuedFile.h"
#include "patch/RunMirrors.h"
#include "patch/TransferMeter.h"
#include "patch/UpdatePipeline.h"
#include "patch/UpdateSteps.h"
#include "platform/FolderLock.h"
#include "platform/Http.h"
#include "platform/HttpRequests.h"
#include "platform/HttpSetup.h"
#include "platform/WorkerThread.h"
#include "support/BuildSettings.h"
#include "support/StringList.h"

namespace corvane {

// The lock file that a patch run holds in the client folder for the whole run; no entry path
// can name it (";" ends an entry path).
inline constexpr const char* kRunLockFileName = ";patch-run.lock";

// The background worker of a patch run: its steps, texts and cancel. The check of each entry
// is an EntryCheck's, the update an UpdatePipeline's, and every step reaches the window through
// HandOffs.
class ThreadForDownLoad : public WorkerThread, private HttpWorkEvents, private UpdateSteps {
  public:
    // Runs on the UI thread, where the command runs: takes the run's own copies of the
    // server's file area, the server number and the client directory (the current directory),
    // so that a server change during the run cannot mix two servers. The clock paces the
    // file bar's hand-offs and measures the download rate.
    ThreadForDownLoad(UiThread& ui, PatchWindow& window, const BuildSettings& settings,
                      const Clock& clock = steadyClock());

    // Breaks the worker's transfers in progress, and those it would begin after. Safe from any
    // thread.
    void disconnectHttp();

  protected:
    void Execute() override;

  private:
    // Worker steps.
    // Takes the client folder for this run alone and removes what a killed run left there.
    void lockClientFolder();
    void createHttp();
    void checkFiles();
    void fetchLists();
    void readMirrorList();
    std::string releaseFileArea();
    std::string patchListName() const;
    std::string fetchList(const std::string& address, bool isPatchList);
    std::string fetchPatchList(const std::string& address);
    void updateFiles();
    // The release's chunk manifest, when its host has one that the run may take.
    std::optional<ChunkManifest> takeChunkManifest();
    // How files may come without their `.zip`: copies of the player's other files, and the
    // chunks of the manifest's store.
    RouteWithoutArchive routeWithoutArchive(const ChunkManifest* manifest);
    // The entries of the patch list: only theirs keep the bytes of downloads that did not
    // finish.
    std::vector<std::string> listedPaths() const;
    std::vector<std::string> queuedEntryPaths() const;
    void showCancel();
    void stampToday();
    void showFinalStatus(std::size_t queued, bool cancelled, std::size_t notReplaced);
    void logRun();
    void releaseRun();
    void setStatusText(std::string text);

    // Events of the worker's client, on the worker thread: a list's body moves the file bar.
    void httpWorkBegin(std::int64_t announced) override;
    void httpWork(std::int64_t countSoFar) override;
    void httpWorkEnd() override;
    void resetFileBar();

    // The update pipeline's steps.
    bool cancelRequested() const override { return terminated(); }
    bool downloadBegins(const QueuedFile& file) override;
    void transferBegins(std::int64_t announced) override;
    void transferProgress(std::int64_t countSoFar) override;
    void transferResumes(std::uint64_t keptBytes) override;
    void transferEnds() override;
    void updating(const QueuedFile& file, bool briefly) override;
    void filesDone(int count) override;
    void unpacking(const QueuedFile& file, std::uint64_t read, std::uint64_t size) override;
    bool waitToRetry(const QueuedFile& file, int retry, int of, double seconds) override;
    void flush() override;

    // Runs the step on the UI thread and waits for it, after the steps that wait.
    void synchronize(const std::function<void()>& step);

    // Hand-off steps, each run on the UI thread while the worker waits.
    void showStatus();
    void showStatusMessage();
    void resetTotalProgress();
    void stepTotalProgress();
    void fillProgressBars();
    void lockForPatching();
    void unlockAfterPatching();

    // End-of-run handler, on the UI thread.
    void workerTerminated();

    PatchWindow& window_;
    const BuildSettings settings_;
    const std::string URL;
    // The hosts the run fetches from.
    RunMirrors mirrors_;
    // Where the run's list and archives come from, on each host, the run's host first: the
    // release the server folder served as the run began, or the server folder itself when it
    // names none.
    std::vector<std::string> fileAreas_;
    const int serverNum;
    // The update's requests in flight together: at most this many.
    const std::size_t requestsInFlight_;
    const std::uint64_t keptDownloadsLimit_;
    const NetworkOptions network_;
    std::error_code clientDirError_;  // the current directory could not be read (removed)
    const std::filesystem::path clientDir_;
    const DiskFloor diskFloor_;

    // Guards the clients against disconnectHttp from the UI thread.
    std::mutex httpLock_;
    bool disconnected_ = false;
    std::unique_ptr<Http> http;
    std::unique_ptr<HttpRequests> requests_;
    std::unique_ptr<ChunkFetcher> chunkFetcher_;
    std::optional<FolderLock> runLock_;

    std::chrono::system_clock::time_point today;
    std::optional<std::chrono::sys_seconds> stampedSecond_;  // of the stamp last stored
    StringList listF;
    StringList ListWithNormalF;
    StringList ListWithCriticalF;
    StringList ListWithCustom1;
    StringList ListWithCustom2;
    StringList ListWithCustom3;
    std::vector<QueuedFile> ListWithUpdate;
    // The client files the check digested, by the MD5 text they have.
    std::multimap<std::string, std::filesystem::path> digested_;

    HandOffs handOffs_;
    const Clock& clock_;
    TransferMeter meter_;
    std::string downloading_;  // the name of the file whose body arrives
    double fileBarKept_ = 0;   // the kept bytes a resumed body continues
    double fileprogressV = 0;
    double fileprogressM = 0;
    double totalprogressV = 0;
    std::string status;

    bool patchListUnavailable_ = false;
    // For the run's line in the log.
    double startedAt_ = 0;
    std::size_t filesChecked_ = 0;
    std::size_t filesFetched_ = 0;
    UpdateOutcome updated_;
    std::string outcome_ = "ended";
};

}  // namespace corvane
