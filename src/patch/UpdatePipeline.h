#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "patch/ArchiveFeed.h"
#include "patch/ArchiveNames.h"
#include "patch/BodyFeed.h"
#include "patch/ChunkRoute.h"
#include "patch/ClientPathMap.h"
#include "patch/DiskFloor.h"
#include "patch/FileTransfer.h"
#include "patch/KeptDownloads.h"
#include "patch/QueuedFile.h"
#include "patch/ReplaceTurn.h"
#include "patch/Unpack.h"
#include "patch/UpdateSteps.h"
#include "platform/TaskLane.h"

namespace corvane {

struct UpdateOutcome {
    bool cancelled = false;       // the cancel was seen before a file: the loop ended there
    std::size_t notReplaced = 0;  // files that kept their old content
    // Of the files that came without their `.zip`:
    std::size_t copied = 0;     // copies of local files
    std::size_t assembled = 0;  // made from chunks
    AssemblyCounts chunks{};    // what their chunks came from
};

class ChunkFetcher;

// How files may come without their `.zip`: copies of local files, and files made from the
// chunks of the host's store, fetched by `fetcher` (null: only copies are made).
struct RouteWithoutArchive {
    ChunkRouteContext context;
    ChunkFetcher* fetcher = nullptr;
};

// The update of a patch run, on the worker's thread: each queued file fetched into its archive
// and decoded into its target, in the queue's order. Up to the feed's most in flight, the
// files after the one shown are fetched ahead into their own archives; what the window is
// told follows the queue's order all the same: a file's download text, its transfer's bar,
// then its updating text, once each file before it had its turn. A file's decode runs beside
// its own download (a large body) or once its body arrived (a small one), while the next files
// download; targets are replaced in the queue's order, and a decode that fails ends the run at
// once, whatever was shown after its file. It reports only through its steps.
class UpdatePipeline {
  public:
    // `decodeCancelled` is read by the decodes, on their own threads, between blocks. With
    // `kept`, a large body keeps its bytes there while it comes, and a file whose bytes were
    // kept asks only for the rest. With `withoutArchive`, files may come without their `.zip`.
    UpdatePipeline(UpdateSteps& steps, BodyFeed& feed, const std::filesystem::path& clientDir,
                   const DiskFloor& diskFloor, std::function<bool()> decodeCancelled,
                   KeptDownloads* kept = nullptr,
                   const RouteWithoutArchive* withoutArchive = nullptr);
    // Waits for the decodes still running; none replaces its target any more.
    ~UpdatePipeline();
    UpdatePipeline(const UpdatePipeline&) = delete;
    UpdatePipeline& operator=(const UpdatePipeline&) = delete;

    // Fetches each file from the first of `fileAreas` (each ends with "/") followed by its
    // request name and ".zip". The areas are the same files on other hosts: a file whose tries
    // failed on one is fetched from the next, and the files after it begin there. `listed` holds
    // the files the list names besides the queue's own, so that no archive takes a listed file's
    // name. Throws what ends the run: a decode's failure (the files after it keep their old
    // content), a full disk.
    UpdateOutcome run(const std::vector<QueuedFile>& queue,
                      const std::vector<std::string>& fileAreas, ArchiveNames listed = {});

  private:
    struct Decoding {
        const QueuedFile* file;
        std::filesystem::path target;
        std::filesystem::path foldersMade;
        // Shared, so that reading its outcome does not let go of it: a placement failure is
        // the exception object the result holds, and the lane may free the result any time.
        std::shared_future<UnpackResult> result;
        ReplaceTurn turn;
        std::function<ArchiveFeed::Progress()>
            archiveProgress{};  // of a decode beside its download
    };

    // A file of the window: placed, its body fetched or waiting to be, and once it is the
    // file shown, its events told to the window as they come.
    struct Slot : BodyEvents {
        // `archiveOnly`: the file takes its `.zip` whatever else may give it.
        Slot(UpdatePipeline& pipeline, const QueuedFile& file, bool archiveOnly = false);

        void begin(const BodyHead& head) override;
        void data(const char* data, std::size_t size) override;
        void work(std::int64_t countSoFar) override;
        void end() override;

        UpdatePipeline& pipeline;
        const QueuedFile& file;
        std::string address;  // of the fetch that went out
        std::optional<FileTransfer> transfer;
        std::optional<TargetPlacementError> unplaced;
        std::exception_ptr folderFailure;
        bool started = false;  // its fetch went out
        std::size_t area = 0;  // of the fetch that went out
        bool shown = false;    // its download text was shown: its events go to the window
        bool begun = false;
        std::int64_t announced = 0;
        std::int64_t count = 0;
        bool endRaised = false;       // its body's end event came
        bool ended = false;           // its fetch is over
        bool deferred = false;        // a large body asked for ahead: asked again in its turn
        bool askedPart = false;       // only its first part was asked for, ahead of its turn
        bool kept = false;            // its bytes are kept while they come
        bool withoutArchive = false;  // it may come without its `.zip`, in its turn
        std::uint64_t from = 0;       // the kept bytes its body continues
        std::exception_ptr failure;
    };

    // Tries the file, the window's first, until its body came or the tries are over. False
    // when the cancel was seen as its download text would be shown, or while it waited to try
    // again.
    bool updateFile(const QueuedFile& file);
    enum class WithoutArchive {
        Made,         // its decode is pending, to be settled in turn
        TakeArchive,  // nothing of it was kept: its `.zip` is fetched
        Cancelled,    // the cancel broke its fetches
    };
    // The file of the window's first slot, made from a local copy or the chunk store on a decode
    // lane while the fetches ahead go on and its bar shows the chunks fetched.
    WithoutArchive updateWithoutArchive(Slot& head);
    WithoutArchive takeArchiveInstead(const QueuedFile& file);
    // The window's first slot, made for `file` when the window is empty.
    Slot& headFor(const QueuedFile& file, bool archiveOnly);
    // The window's first slot, or a fresh one in its place when its body was deferred or its
    // fetch failed on a host the run has left since.
    Slot& restartIfStale(Slot& head);
    // Starts fetches for the files after the window's last while there is room.
    void fillWindow();
    void startFetch(Slot& slot);
    std::string addressOf(const QueuedFile& file, std::size_t area) const;
    // The body of the file shown begins: its route, what is kept of it, its bar.
    void beginShownBody(Slot& slot, const BodyHead& head);
    // Tells the window what the slot's fetch did before its file was shown.
    void showSoFar(Slot& slot);
    void showEnd();
    // Lets the fetches go on, settling the decodes that ended meanwhile.
    void pump();
    // The failure of the fetch that is no failure of the run, or none; throws what ends the
    // run.
    std::exception_ptr fetchOutcome(Slot& head);
    void forgetKept(Slot& slot);
    // How long before try `retry` of a fetch that failed, or nothing when it is not tried again.
    std::optional<double> retryDelayOf(const std::exception_ptr& failure, int retry);
    void dropSlots() noexcept;

    void decodeReceived(FileTransfer& transfer);
    UnpackChecks checksOf(const ReplaceTurn& turn) const;
    void decodeBeside(FileTransfer& transfer);
    void decodeAfter(FileTransfer& transfer);
    void push(Decoding decoding);
    void abandonOwnDecode();
    [[noreturn]] void endAfterFailure(std::exception_ptr failure);

    // Reads the outcomes of the decodes that ended, in the queue's order, leaving the newest
    // `keep` pending.
    void settleReady(std::size_t keep = 0);
    // Waits for the oldest decode, its progress shown meanwhile, and reads its outcome.
    void settleOldest();
    void settleAll();
    // A file placed where a decode still reads its archive waits for that decode.
    void settleDecodesOf(const std::filesystem::path& target);
    bool fetchedOrDecoded(const std::filesystem::path& target) const;
    void countOutcome(UnpackResult result, const Decoding& decoding);
    // A target that cannot stand where its entry puts it fails alone.
    void failAlone(const QueuedFile& file, const TargetPlacementError& failure);
    // As failAlone, its step of the total bar left to the caller.
    void countUnplaced(const QueuedFile& file, const TargetPlacementError& failure);
    // After the run failed: no decode replaces its target any more; each is waited for.
    void dropDecodes() noexcept;

    UpdateSteps& steps_;
    BodyFeed& feed_;
    KeptDownloads* const kept_;
    const RouteWithoutArchive* const withoutArchive_;
    ClientPathMap paths_;
    ArchiveNames archives_;
    const DiskFloor& diskFloor_;
    const std::function<bool()> decodeCancelled_;

    // Decodes beside their downloads; and those of bodies that arrived whole, one at a time,
    // away from the worker's core.
    std::optional<TaskLane> besideLane_;
    std::optional<TaskLane> afterLane_;
    std::deque<Decoding> pending_;  // oldest first; each owes its step of the total bar
    // The files whose bodies are fetched, in the queue's order; the first is the one shown.
    std::deque<std::unique_ptr<Slot>> window_;
    const QueuedFile* queueEnd_ = nullptr;
    const QueuedFile* nextToFetch_ = nullptr;
    std::vector<std::string> areas_;
    std::size_t area_ = 0;           // where the files are fetched from now
    bool ownDecodePending_ = false;  // the file shown has its decode last in pending_
    bool decodeFailed_ = false;      // what ends the run is a decode's failure
    UpdateOutcome outcome_;
    // Spreads the waits before tries again.
    std::mt19937 random_;
    std::uniform_real_distribution<double> jitter_{0, 1};
};

}  // namespace corvane
