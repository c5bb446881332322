#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "patch/ArchiveFeed.h"
#include "patch/BodyFeed.h"
#include "patch/ClientPathMap.h"
#include "patch/DiskFloor.h"
#include "patch/FileTransfer.h"
#include "patch/QueuedFile.h"
#include "patch/ReplaceTurn.h"
#include "patch/Unpack.h"
#include "patch/UpdateSteps.h"
#include "platform/TaskLane.h"

namespace corvane {

struct UpdateOutcome {
    bool cancelled = false;       // the cancel was seen before a file: the loop ended there
    std::size_t notReplaced = 0;  // files that kept their old content
};

// The update of a patch run, on the worker's thread: each queued file fetched into its archive
// and decoded into its target, in the queue's order. A file's decode runs beside its own
// download (a large body) or once its body arrived (a small one), while the next files
// download; targets are replaced in the queue's order, and a decode that fails ends the run at
// once, whatever was shown after its file. It reports only through its steps.
class UpdatePipeline : private BodyEvents {
  public:
    // `decodeCancelled` is read by the decodes, on their own threads, between blocks.
    UpdatePipeline(UpdateSteps& steps, BodyFeed& feed, const std::filesystem::path& clientDir,
                   const DiskFloor& diskFloor, std::function<bool()> decodeCancelled);
    // Waits for the decodes still running; none replaces its target any more.
    ~UpdatePipeline() override;
    UpdatePipeline(const UpdatePipeline&) = delete;
    UpdatePipeline& operator=(const UpdatePipeline&) = delete;

    // Fetches each file from `fileArea` (ends with "/") followed by its request name and
    // ".zip". Throws what ends the run: a decode's failure (the files after it keep their old
    // content), a full disk.
    UpdateOutcome run(const std::vector<QueuedFile>& queue, const std::string& fileArea);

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

    // Tries the file until its body came or the tries are over. False when the cancel was seen
    // as its download text would be shown, or while it waited to try again.
    bool updateFile(const QueuedFile& file, const std::string& address);
    // The failure of the fetch that is no failure of the run, or none.
    std::exception_ptr fetchBody(FileTransfer& transfer, const std::string& address);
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
    void countOutcome(UnpackResult result, const Decoding& decoding);
    // A target that cannot stand where its entry puts it fails alone.
    void failAlone(const QueuedFile& file, const TargetPlacementError& failure);
    // As failAlone, its step of the total bar left to the caller.
    void countUnplaced(const QueuedFile& file, const TargetPlacementError& failure);
    // After the run failed: no decode replaces its target any more; each is waited for.
    void dropDecodes() noexcept;

    // The events of the body being fetched.
    void begin(std::int64_t announced) override;
    void data(const char* data, std::size_t size) override;
    void work(std::int64_t countSoFar) override;
    void end() override;

    UpdateSteps& steps_;
    BodyFeed& feed_;
    ClientPathMap paths_;
    const DiskFloor& diskFloor_;
    const std::function<bool()> decodeCancelled_;

    // Decodes beside their downloads; and those of bodies that arrived whole, one at a time,
    // away from the worker's core.
    std::optional<TaskLane> besideLane_;
    std::optional<TaskLane> afterLane_;
    std::deque<Decoding> pending_;  // oldest first; each owes its step of the total bar
    FileTransfer* receiving_ = nullptr;
    bool ownDecodePending_ = false;  // the body in progress has its decode last in pending_
    bool decodeFailed_ = false;      // what ends the run is a decode's failure
    // A decode that failed while a later body arrived: it ends the run once that fetch is out.
    std::exception_ptr earlierFailure_;
    std::size_t notReplaced_ = 0;
    // Spreads the waits before tries again.
    std::mt19937 random_;
    std::uniform_real_distribution<double> jitter_{0, 1};
};

}  // namespace corvane
