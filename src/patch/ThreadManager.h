#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "patch/ArchiveFeed.h"
#include "patch/ClientPathMap.h"
#include "patch/DiskFloor.h"
#include "patch/FileBarSteps.h"
#include "patch/PatchWindow.h"
#include "patch/ReplaceTurn.h"
#include "patch/Unpack.h"
#include "platform/FolderLock.h"
#include "platform/Http.h"
#include "platform/HttpSetup.h"
#include "platform/TaskLane.h"
#include "platform/WorkerThread.h"
#include "support/BuildSettings.h"
#include "support/StringList.h"

namespace corvane {

// A file of the update queue with the digest its decoded content must have.
// The lock file that a patch run holds in the client folder for the whole run; no entry path
// can name it (";" ends an entry path).
inline constexpr const char* kRunLockFileName = ";patch-run.lock";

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
    // Takes the client folder for this run alone and removes what a killed run left there.
    void lockClientFolder();
    void createHttp();
    void checkFiles();
    void fetchLists();
    std::string patchListName() const;
    std::string fetchList(const std::string& address, bool isPatchList);
    // What the check found of an entry: whether it is queued, and whether it takes its
    // progress step (not when its digest was stopped).
    struct EntryVerdict {
        bool stepped = true;
        std::optional<QueuedFile> queued{};
    };
    // The verdict on an entry, judged at once where no digest is needed, by one of the
    // examiners otherwise. Worker thread.
    std::future<EntryVerdict> examineAhead(const std::string& entry, TaskLane& examiners,
                                           const std::function<bool()>& stopRequested) const;
    // The verdict on an entry that needs no digest: its path has no place in the client
    // folder, its file is missing or no regular file, or the player's to edit.
    static std::optional<EntryVerdict> judgedWithoutDigest(
        const std::optional<std::filesystem::path>& local, const std::string& path,
        const std::string& digest);
    // The verdict on a regular local file by its digest. Any thread.
    EntryVerdict digestVerdict(const std::filesystem::path& local, const std::string& path,
                               const std::string& digest,
                               const std::function<bool()>& stopRequested) const;
    void updateFiles();
    // False when the loop ends before this file: the cancel was asked for by the time the
    // file before it was done.
    bool downloadFile(Http& client, const std::string& address, const QueuedFile& file);
    // The steps of the decode before the download's own, once that decode has ended.
    void openDownloadSteps();
    // As openDownloadSteps; throws TransferAbandoned when the file before ended the run or
    // the cancel came, so the download is never begun.
    void openDownloadStepsOrAbandon();
    enum class TransferEvent { Begin, Work, End };
    // True when the event of a file's transfer is not to be shown now: the decode before it
    // still runs, or its steps were just shown as far as the transfer got.
    bool transferStepsWait(TransferEvent event);
    // A small body is held in memory while it arrives; any other goes to the archive.
    void holdOrWrite(const char* data, std::size_t size);
    // A body large enough (or of no announced size) is decoded beside its download, from its
    // first byte on, even while the file before it still decodes; it replaces its target only
    // once that file's outcome has been handed off.
    void decodeBesideIfLarge();
    // After the file before it ended the run or the cancel came: stops the download's own
    // decode, waits for it and logs what it ended with.
    void dropHeldDecode();
    // An archive that arrived whole decodes on the decode lane while the next file is asked
    // for; one that is no bzip2 data is known as such before that request.
    void decodeArrived();
    // Waits for the decode of the file before, counts its outcome and steps the total bar.
    void finishDecode();
    // As finishDecode, leaving the step of the total bar to the caller; true when it is owed.
    bool settleDecode();
    // After a failure: waits for the decode still running, logging what it ends with.
    void dropDecode();
    void countUnpackResult(UnpackResult result, const QueuedFile& file,
                           const std::filesystem::path& target);
    // Counts a file whose target cannot stand where its entry puts it as not replaced.
    void failAlone(const QueuedFile& file, const TargetPlacementError& failure);
    // As failAlone, leaving the step of the total bar to the caller.
    void countFailedAlone(const QueuedFile& file, const TargetPlacementError& failure);
    void showCancel();
    // Hands the waiting file-bar steps to the window when an interval has passed.
    void showFileBarIfDue();
    void stampToday();
    void showFinalStatus(std::size_t queued);
    void releaseRun();
    void setStatusText(std::string text);

    // Events of the worker's client, on the worker thread.
    void httpWorkBegin(std::int64_t announced) override;
    void httpWork(std::int64_t countSoFar) override;
    void httpWorkEnd() override;

    // Runs the step on the UI thread and waits for it, the deferred status text and the
    // waiting file-bar steps first.
    void synchronize(const std::function<void()>& step);
    // The current status text goes along with the next hand-off instead of one of its own.
    void deferStatus();
    // Shows the deferred status text now, when there is one: what it tells still goes on.
    void showDeferredStatus();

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
    const int serverNum;
    std::error_code clientDirError_;  // the current directory could not be read (removed)
    const std::filesystem::path clientDir_;
    const DiskFloor diskFloor_;
    // The update's targets; each folder read once.
    ClientPathMap clientPaths_;

    std::mutex httpLock_;  // guards the pointer against disconnectHttp from the UI thread
    std::unique_ptr<Http> http;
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

    // The update decodes each file on a thread of its own while the next one downloads and
    // decodes (at most two decodes at once); the window still sees every step in the order of
    // one file after another, and the targets are replaced in that order.
    std::optional<TaskLane> decodeLane_;
    // The decode of a body that arrived whole: one at a time, each while the next file is
    // asked for, away from the worker's core.
    std::optional<TaskLane> arrivedLane_;
    struct Decoding {
        const QueuedFile* file;
        std::filesystem::path target;
        // Shared, so that reading its outcome does not let go of it (see settleDecode).
        std::shared_future<UnpackResult> result;
        ReplaceTurn turn;
    };
    std::optional<Decoding> decoding_;  // its total-bar step is still owed
    // The download in progress and its steps that wait for the decode before it.
    struct Download {
        const QueuedFile* file = nullptr;
        std::filesystem::path target;
        std::filesystem::path foldersMade;    // the outermost folder made for the target
        std::optional<AtomicFile> receiving;  // made before the archive, for the decode
        std::unique_ptr<ArchiveFeed> feed{};
        // A small body's first bytes; all of it while it is held.
        std::string kept;
        bool spilled = false;  // the body outgrew what is held
        bool stepsOpen = false;
        bool begun = false;
        std::int64_t announced = 0;
        bool decodedBeside = false;
        bool workSeen = false;
        bool ended = false;
        bool cancelled = false;  // the cancel was seen once the file before was done
        std::exception_ptr earlierFailure;
        // Its decode while the decode before it still runs: its turn is not granted yet.
        std::optional<Decoding> heldDecode{};

        // The body goes to memory only, and its decode writes it to the archive.
        bool held() const { return feed && !decodedBeside && !spilled; }
    };
    std::optional<Download> download_;
    double fileprogressV = 0;
    double fileprogressM = 0;
    // About 60 file-bar hand-offs a second of their own reach the window, however fast the
    // bytes and transfers come; the rest go along with the next step.
    FileBarSteps fileBar_;
    // A status text and the file-bar steps before it that wait for the next hand-off.
    struct DeferredStatus {
        std::vector<FileBarSteps::Step> fileBar;
        std::string text;
    };
    std::optional<DeferredStatus> deferredStatus_;
    double totalprogressV = 0;
    std::string status;

    bool patchListUnavailable_ = false;
    std::size_t filesNotReplaced_ = 0;
};

}  // namespace corvane
