#include "patch/UpdatePipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

#include "patch/ArchiveFeed.h"
#include "patch/ChunkFetcher.h"
#include "patch/ChunkRouteError.h"
#include "patch/LastUpdateStamp.h"
#include "patch/RequestName.h"
#include "patch/RetryPolicy.h"
#include "patch/StoreChunkSource.h"
#include "platform/FileKit.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "support/ScopeExit.h"

namespace corvane {

namespace {

// Decodes at once on the lane beside the downloads; a third would only share the cores.
constexpr unsigned kMostDecodesBeside = 2;
// Decodes that may be pending during a download, its own included: enough that one decode
// slower than the link does not hold the downloads up, few enough to bound the archives
// waiting on disk. A download begins once fewer than this are pending.
constexpr std::size_t kMostPendingDecodes = 3;
// A wait shorter than a screen refresh shows nothing; after it, the waiting steps go to the
// window, and the decode's progress is shown this often.
constexpr auto kUnseenWait = std::chrono::milliseconds(16);
constexpr auto kUnpackingInterval = std::chrono::milliseconds(250);

// Ends the fetch of a large body asked for ahead of its turn.
class FetchDeferred : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The host answered a request for the rest of kept bytes with another part, or with none.
bool resumeRefused(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ResumeRefusedError&) {
        return true;
    } catch (const HttpStatusError& status) {
        return status.code() == 416;
    } catch (...) {
        return false;
    }
}

bool isDecodeError(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DecodeError&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isReady(const std::shared_future<UnpackResult>& result) {
    return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Writes a body that was held in memory to its archive, then decodes it from memory: on the
// decode lane, so that the next download need not wait for the file system. A write that fails
// (a full disk) leaves the archive cut, as a cut download would, and that is what is decoded.
UnpackResult writeAndUnpack(std::unique_ptr<ArchiveFeed> feed, std::string body,
                            const std::filesystem::path& target, const std::string& digest,
                            const UnpackChecks& checks, std::optional<AtomicFile> receiving) {
    try {
        feed->append(body.data(), body.size());
    } catch (const FileError&) {
        logCaughtError("download into " + feed->path().string() + " failed");
        body.clear();
    }
    feed->close();
    if (!body.empty()) {
        if (StdioFile source{::fmemopen(body.data(), body.size(), "rb")}) {
            return unpackStream(std::move(source), feed->path(), target, digest, checks,
                                std::move(receiving));
        }
    }
    return unpackArchive(feed->path(), target, digest, checks, std::move(receiving));
}

// What a file made without its `.zip` took, told to the worker as it goes.
struct MadeWithoutArchive {
    std::atomic<bool> planned{false};
    std::atomic<std::uint64_t> missingBytes{0};  // of the chunks no local file holds
    std::atomic<std::uint64_t> fetchedBytes{0};
    // Read once the file is made.
    AssemblyCounts counts;
    bool copied = false;
};

UnpackResult makeWithoutArchive(const QueuedFile& file, const std::filesystem::path& target,
                                const RouteWithoutArchive& route, const UnpackChecks& checks,
                                MadeWithoutArchive& made) {
    const AssemblyHooks hooks{
        .planned =
            [&made](std::uint64_t bytes) {
                made.missingBytes = bytes;
                made.planned = true;
            },
        .fetched = [&made](std::uint64_t bytes,
                           std::uint64_t /*storedBytes*/) { made.fetchedBytes += bytes; }};
    std::optional<StoreChunkSource> store;
    if (route.fetcher != nullptr) {
        store.emplace(*route.fetcher);
    }
    const ChunkRouteOutcome outcome = updateWithoutArchive(
        file, target, route.context, store ? &*store : nullptr, checks, made.counts, hooks);
    made.copied = outcome.taken == ChunkRouteTaken::Copied;
    return outcome.result;
}

}  // namespace

UpdatePipeline::UpdatePipeline(UpdateSteps& steps, BodyFeed& feed,
                               const std::filesystem::path& clientDir, const DiskFloor& diskFloor,
                               std::function<bool()> decodeCancelled, KeptDownloads* kept,
                               const RouteWithoutArchive* withoutArchive)
    : steps_(steps),
      feed_(feed),
      kept_(kept),
      withoutArchive_(withoutArchive),
      paths_(clientDir),
      diskFloor_(diskFloor),
      decodeCancelled_(std::move(decodeCancelled)),
      random_(std::random_device{}()) {}

UpdatePipeline::~UpdatePipeline() {
    dropSlots();
    dropDecodes();
}

UpdateOutcome UpdatePipeline::run(const std::vector<QueuedFile>& queue,
                                  const std::vector<std::string>& fileAreas, ArchiveNames listed) {
    areas_ = fileAreas;
    area_ = 0;
    archives_ = std::move(listed);
    for (const QueuedFile& file : queue) {
        archives_.addListed(file.path);
    }
    besideLane_.emplace("patch decode", usableCores(kMostDecodesBeside));
    afterLane_.emplace("patch decode", 1, LaneCores::AwayFromCreator);
    nextToFetch_ = queue.data();
    queueEnd_ = queue.data() + queue.size();
    outcome_ = {};
    try {
        for (const QueuedFile& file : queue) {
            if (steps_.cancelRequested() || !updateFile(file)) {
                outcome_.cancelled = true;
                break;
            }
        }
        // The files fetched ahead of a cancel are never begun: nothing of them stays.
        dropSlots();
        settleAll();
    } catch (...) {
        abandonOwnDecode();
        dropSlots();
        endAfterFailure(std::current_exception());
    }
    return outcome_;
}

// When a decode failed, the files after it keep their old content. When the file in progress
// failed (a full disk, a folder that cannot be made), the files before it still count: their
// decodes are settled in order, and the first of them to fail ends the run in its place.
void UpdatePipeline::endAfterFailure(std::exception_ptr failure) {
    if (!decodeFailed_) {
        try {
            settleAll();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    dropDecodes();
    std::rethrow_exception(failure);
}

UpdatePipeline::Slot::Slot(UpdatePipeline& pipeline, const QueuedFile& file, bool archiveOnly)
    : pipeline(pipeline), file(file) {
    try {
        transfer.emplace(file, pipeline.paths_, pipeline.archives_);
    } catch (const TargetPlacementError& failure) {
        unplaced = failure;
    } catch (const std::filesystem::filesystem_error&) {
        folderFailure = std::current_exception();
    }
    withoutArchive = transfer && !archiveOnly && pipeline.withoutArchive_ &&
                     mayComeWithoutArchive(file, pipeline.withoutArchive_->context);
    if (withoutArchive && pipeline.withoutArchive_->fetcher != nullptr) {
        pipeline.withoutArchive_->fetcher->fetchAhead(
            chunksToFetchAhead(file, transfer->target(), pipeline.withoutArchive_->context));
    }
    if (!transfer || withoutArchive) {
        // Nothing to fetch ahead: its turn tells what became of it.
        started = true;
        ended = true;
    }
}

void UpdatePipeline::Slot::begin(const BodyHead& head) {
    begun = true;
    announced = head.announced;
    if (!shown) {
        // A body large enough to be decoded beside its download is fetched in its turn, where
        // its progress is seen; a small one comes at once. So is one that continues kept bytes.
        if (transfer->continuedFrom() > 0 || transfer->beginBody(head)) {
            deferred = true;
            if (head.from == 0 && head.announced > 0 &&
                head.whole > static_cast<std::uint64_t>(head.announced)) {
                // Only the first part was asked for: it ends by itself, with its connection
                // kept for the next request.
                return;
            }
            throw FetchDeferred("the body of " + file.path + " is fetched in its turn");
        }
        return;
    }
    pipeline.beginShownBody(*this, head);
}

void UpdatePipeline::beginShownBody(Slot& slot, const BodyHead& head) {
    FileTransfer& transfer = *slot.transfer;
    const bool beside = transfer.beginBody(head);
    if (kept_ && !head.errorReply) {
        if (transfer.route() == FileTransfer::Route::BodyResumed) {
            slot.from = head.from;
        } else if (transfer.route() == FileTransfer::Route::BodyDecodedBeside) {
            // Only a body that takes long enough to break is worth the bytes.
            slot.kept = head.announced > 0 &&
                        kept_->keep(slot.file, slot.address, head.validator,
                                    static_cast<std::uint64_t>(head.announced), transfer.archive());
        } else if (std::exchange(slot.kept, false)) {
            kept_->forget(slot.file.path);
        }
    }
    steps_.transferBegins(slot.announced);
    if (slot.from > 0) {
        steps_.transferResumes(slot.from);
    }
    if (beside) {
        decodeBeside(transfer);
    }
}

void UpdatePipeline::Slot::data(const char* data, std::size_t size) {
    pipeline.diskFloor_.reserve(size);
    transfer->receive(data, size);
}

void UpdatePipeline::Slot::work(std::int64_t countSoFar) {
    count = countSoFar;
    if (shown) {
        pipeline.steps_.transferProgress(countSoFar);
    }
}

void UpdatePipeline::Slot::end() {
    endRaised = true;
    if (shown) {
        pipeline.showEnd();
    }
}

bool UpdatePipeline::updateFile(const QueuedFile& file) {
    settleReady();
    while (pending_.size() >= kMostPendingDecodes) {
        settleOldest();
    }
    // Shown already, by a route without the `.zip` that failed.
    bool textShown = false;
    if (Slot& head = headFor(file, false); head.withoutArchive) {
        settleDecodesOf(head.transfer->target());
        if (!steps_.downloadBegins(file)) {
            return false;
        }
        head.shown = true;
        switch (updateWithoutArchive(head)) {
            case WithoutArchive::Made:
                window_.pop_front();
                return true;
            case WithoutArchive::Cancelled:
                return false;
            case WithoutArchive::TakeArchive:
                head.withoutArchive = false;
                head.started = false;
                head.ended = false;
                textShown = true;
        }
    }
    std::size_t hostsTried = 1;
    for (int retry = 1;; ++retry) {
        Slot& ahead = headFor(file, true);
        while (ahead.askedPart && !ahead.ended) {
            // Its first part tells whether it was the whole file, before the window is told.
            pump();
        }
        Slot& head = restartIfStale(ahead);
        if (!head.started) {
            // The entry listed again: its archive is the one an earlier decode reads.
            settleDecodesOf(head.transfer->target());
        }
        if (!std::exchange(textShown, false) && !steps_.downloadBegins(file)) {
            return false;
        }
        head.shown = true;
        if (head.unplaced) {
            const TargetPlacementError unplaced = *head.unplaced;
            window_.pop_front();
            failAlone(file, unplaced);
            return true;
        }
        if (head.folderFailure) {
            // No archive can be made where the file belongs: its update ends the run.
            steps_.updating(file, false);
            std::rethrow_exception(head.folderFailure);
        }
        if (!head.started) {
            startFetch(head);
        }
        showSoFar(head);
        fillWindow();
        while (!head.ended) {
            pump();
        }
        const ScopeExit bodyOver([this] { ownDecodePending_ = false; });
        const std::exception_ptr failed = fetchOutcome(head);
        FileTransfer& transfer = *head.transfer;
        if (transfer.stage() == FileTransfer::Stage::Dropped) {
            window_.pop_front();
            return true;
        }
        // A transfer broken by the cancel's disconnect is not tried again, nor one whose host
        // cannot be reached while another host serves the file.
        const bool nextHostNow = hostsTried < areas_.size() && hostUnreachable(failed);
        if (const std::optional<double> delay = failed && !steps_.cancelRequested() && !nextHostNow
                                                    ? retryDelayOf(failed, retry)
                                                    : std::nullopt) {
            // Nothing of the failed try stays but its kept bytes, which the next one continues;
            // without them it begins from the file's first byte.
            abandonOwnDecode();
            transfer.drop();
            window_.pop_front();
            if (!steps_.waitToRetry(file, retry, kMostRetries, *delay)) {
                return false;
            }
            continue;
        }
        if (failed && !steps_.cancelRequested() && hostsTried < areas_.size() &&
            anotherHostMayServe(failed)) {
            // Its tries on this host are over: it, and the files after it, go to the next.
            if (head.area == area_) {
                area_ = (area_ + 1) % areas_.size();
            }
            logInfo("the next download of " + file.path + " is from " + areas_[area_]);
            abandonOwnDecode();
            transfer.drop();
            window_.pop_front();
            ++hostsTried;
            retry = 0;
            continue;
        }
        decodeReceived(transfer);
        window_.pop_front();
        return true;
    }
}

UpdatePipeline::WithoutArchive UpdatePipeline::updateWithoutArchive(Slot& head) {
    const QueuedFile& file = head.file;
    FileTransfer& transfer = *head.transfer;
    auto made = std::make_shared<MadeWithoutArchive>();
    ReplaceTurn turn;
    std::future<UnpackResult> result =
        besideLane_->submit([made, &file, target = transfer.target(), route = withoutArchive_,
                             checks = checksOf(turn)] {
            return makeWithoutArchive(file, target, *route, checks, *made);
        });
    push(Decoding{.file = &file,
                  .target = transfer.target(),
                  .foldersMade = transfer.foldersMade(),
                  .result = result.share(),
                  .turn = std::move(turn)});
    ownDecodePending_ = true;
    const ScopeExit over([this] { ownDecodePending_ = false; });
    const std::shared_future<UnpackResult> own = pending_.back().result;
    // The bar follows the chunk bytes as they come over the network, not only as the assembly
    // takes them in order: many chunks share a slow link, and the first is taken only once
    // they all came.
    ChunkFetcher* const fetcher = withoutArchive_->fetcher;
    const std::uint64_t receivedBefore = fetcher ? fetcher->receivedBytes() : 0;
    const auto fetchedSoFar = [&] {
        const std::uint64_t arrived = fetcher ? fetcher->receivedBytes() - receivedBefore : 0;
        return static_cast<std::int64_t>(
            std::min(made->missingBytes.load(), std::max(made->fetchedBytes.load(), arrived)));
    };
    bool begun = false;
    for (;;) {
        const bool fetching = std::any_of(window_.begin(), window_.end(), [](const auto& slot) {
            return slot->started && !slot->ended;
        });
        if (own.wait_for(fetching ? std::chrono::milliseconds(0) : kUnseenWait) ==
            std::future_status::ready) {
            break;
        }
        if (fetching) {
            pump();
        } else {
            settleReady(1);
        }
        if (!begun && made->planned) {
            steps_.transferBegins(static_cast<std::int64_t>(made->missingBytes.load()));
            begun = true;
        }
        if (begun) {
            steps_.transferProgress(fetchedSoFar());
        }
    }
    outcome_.chunks.bytesFetched += made->counts.bytesFetched;
    outcome_.chunks.chunksFetched += made->counts.chunksFetched;
    outcome_.chunks.bytesReused += made->counts.bytesReused;
    outcome_.chunks.chunksReused += made->counts.chunksReused;
    try {
        own.get();
    } catch (const ChunkRouteError&) {
        return takeArchiveInstead(file);
    } catch (const HttpStatusError&) {
        return takeArchiveInstead(file);
    } catch (const HttpTransferError&) {
        return takeArchiveInstead(file);
    } catch (...) {
        // A failure to write it ends the run once it is settled, as a decode's does.
        steps_.updating(file, false);
        return WithoutArchive::Made;
    }
    if (begun) {
        steps_.transferProgress(static_cast<std::int64_t>(made->missingBytes.load()));
    }
    if (made->copied) {
        ++outcome_.copied;
    } else {
        ++outcome_.assembled;
    }
    if (kept_) {
        // Bytes an earlier run kept of its `.zip` are never continued now.
        kept_->forget(file.path);
    }
    if (const PartialAssemblies* partials = withoutArchive_->context.partials) {
        partials->forget(file.path);
    }
    showEnd();
    steps_.updating(file, true);
    return WithoutArchive::Made;
}

// Nothing of the route stays: the file is fetched as its `.zip`, unless the cancel broke it.
UpdatePipeline::WithoutArchive UpdatePipeline::takeArchiveInstead(const QueuedFile& file) {
    logCaughtError(file.path + " without its .zip");
    pending_.pop_back();
    return steps_.cancelRequested() ? WithoutArchive::Cancelled : WithoutArchive::TakeArchive;
}

// The large body fetched ahead is asked for again, now that its turn came, and so is one that
// failed on a host the run has left: nothing of the first request stays.
UpdatePipeline::Slot& UpdatePipeline::restartIfStale(Slot& head) {
    const bool leftHost =
        head.ended && head.failure && head.area != area_ && anotherHostMayServe(head.failure);
    // A host may refuse a part it was asked for: the file is asked for whole in its turn.
    const bool partRefused = head.askedPart && head.failure;
    if (!head.deferred && !leftHost && !partRefused) {
        return head;
    }
    if (!head.ended) {
        feed_.abandon(head);
    }
    head.transfer->drop();
    window_.front() = std::make_unique<Slot>(*this, head.file, true);
    return *window_.front();
}

UpdatePipeline::Slot& UpdatePipeline::headFor(const QueuedFile& file, bool archiveOnly) {
    if (window_.empty() || &window_.front()->file != &file) {
        // The window is empty, or the file is tried again.
        window_.push_front(std::make_unique<Slot>(*this, file, archiveOnly));
        if (nextToFetch_ == &file) {
            ++nextToFetch_;
        }
    }
    return *window_.front();
}

void UpdatePipeline::fillWindow() {
    while (window_.size() < feed_.mostInFlight() && nextToFetch_ != queueEnd_ &&
           (window_.empty() || window_.back()->started)) {
        auto slot = std::make_unique<Slot>(*this, *nextToFetch_);
        ++nextToFetch_;
        // A file listed again waits for its turn, when the archive it shares is read.
        const bool shared = slot->transfer && fetchedOrDecoded(slot->transfer->target());
        window_.push_back(std::move(slot));
        if (!shared && !window_.back()->started) {
            startFetch(*window_.back());
        }
    }
}

void UpdatePipeline::startFetch(Slot& slot) {
    slot.started = true;
    slot.area = area_;
    try {
        slot.address = addressOf(slot.file, slot.area);
        BodyRequest request{.address = slot.address, .from = 0, .validator = {}};
        const std::optional<KeptDownloads::Kept> kept =
            kept_ ? kept_->find(slot.file, slot.address, slot.transfer->archive()) : std::nullopt;
        if (kept && slot.transfer->openContinuing(kept->bytes)) {
            // Only the rest, while the host's file is still the one the bytes came from.
            slot.kept = true;
            request.from = kept->size;
            request.validator = kept->validator;
        } else {
            slot.transfer->open();
            if (!slot.shown) {
                // A file ahead of its turn: a small one comes whole in its first part, and no
                // more of a large one is sent than is dropped when its turn comes.
                slot.askedPart = true;
                request.through = kDecodeBesideMinBytes - 1;
            }
        }
        feed_.start(request, slot);
    } catch (...) {
        slot.ended = true;
        slot.failure = std::current_exception();
    }
}

void UpdatePipeline::showSoFar(Slot& slot) {
    if (!slot.begun) {
        return;
    }
    steps_.transferBegins(slot.announced);
    if (slot.transfer->decodedBeside()) {
        decodeBeside(*slot.transfer);
    }
    if (slot.count > 0) {
        steps_.transferProgress(slot.count);
    }
    if (slot.endRaised) {
        showEnd();
    }
}

void UpdatePipeline::showEnd() {
    try {
        steps_.transferEnds();
    } catch (const LastUpdateStampError&) {
        // The body came whole; only the stamp at its end failed.
        logCaughtError("the stamp after a download");
    }
}

std::string UpdatePipeline::addressOf(const QueuedFile& file, std::size_t area) const {
    return areas_[area] + requestName(file.path) + ".zip";
}

void UpdatePipeline::pump() {
    for (const BodyFeed::Ended& ended : feed_.wait()) {
        Slot& slot = static_cast<Slot&>(*ended.events);
        slot.ended = true;
        slot.failure = ended.failure;
        // Its decode, if begun, reads to the end of what arrived.
        slot.transfer->endBody();
        if (slot.kept && !ended.failure) {
            // The body came whole: whatever its decode finds, nothing is resumed any more.
            slot.kept = false;
            kept_->forget(slot.file.path);
        }
    }
    // The decode of the file shown is read once its body is over.
    settleReady(ownDecodePending_ ? 1 : 0);
    fillWindow();
}

std::exception_ptr UpdatePipeline::fetchOutcome(Slot& head) {
    if (!head.failure) {
        return nullptr;
    }
    try {
        std::rethrow_exception(head.failure);
    } catch (const DiskFloorError&) {
        // A host that sends without end fills no disk: the run ends, and nothing of the
        // download stays.
        abandonOwnDecode();
        forgetKept(head);
        head.transfer->drop();
        throw;
    } catch (const TargetPlacementError& failure) {
        forgetKept(head);
        head.transfer->drop();
        failAlone(head.file, failure);
        return nullptr;
    } catch (const std::exception&) {
        // A failed download leaves an empty or cut archive; the decode tells that apart from
        // a complete one and keeps the target.
        logCaughtError("download of " + head.address + " failed");
        if (resumeRefused(std::current_exception())) {
            forgetKept(head);
        }
        return std::current_exception();
    }
}

void UpdatePipeline::forgetKept(Slot& slot) {
    if (std::exchange(slot.kept, false)) {
        kept_->forget(slot.file.path);
    }
}

// A host that would not send the rest of kept bytes sends the whole file to the next try, which
// comes at once.
std::optional<double> UpdatePipeline::retryDelayOf(const std::exception_ptr& failure, int retry) {
    if (resumeRefused(failure) && retry <= kMostRetries) {
        return 0.0;
    }
    return retryDelay(failure, retry, jitter_(random_));
}

// Latest first: a later file's folders may lie inside those made for an earlier one.
void UpdatePipeline::dropSlots() noexcept {
    for (auto slot = window_.rbegin(); slot != window_.rend(); ++slot) {
        if ((*slot)->started && !(*slot)->ended) {
            feed_.abandon(**slot);
        }
        if ((*slot)->transfer) {
            (*slot)->transfer->drop();
        }
    }
    window_.clear();
}

bool UpdatePipeline::fetchedOrDecoded(const std::filesystem::path& target) const {
    return std::any_of(window_.begin(), window_.end(),
                       [&](const auto& slot) {
                           return slot->transfer && slot->transfer->target() == target;
                       }) ||
           std::any_of(pending_.begin(), pending_.end(),
                       [&](const Decoding& decoding) { return decoding.target == target; });
}

// Once the tries are over, whatever the body came to is decoded: a cut or empty one keeps its
// target.
void UpdatePipeline::decodeReceived(FileTransfer& transfer) {
    const QueuedFile& file = transfer.file();
    if (transfer.decodedBeside()) {
        steps_.updating(file, false);
        return;
    }
    const bool bzip2 = transfer.beginsAsBzip2();
    steps_.updating(file, bzip2);
    decodeAfter(transfer);
    // A body that is no bzip2 data (a page served as the file) ends the run: that is known
    // before the next request. An empty one (an error status) only keeps its target.
    if (!bzip2 && transfer.bodyBytes() > 0) {
        settleAll();
    }
}

// A decode stops at the cancel or once its turn is refused, and replaces its target in turn.
UnpackChecks UpdatePipeline::checksOf(const ReplaceTurn& turn) const {
    return UnpackChecks{
        .diskFloor = &diskFloor_,
        .cancelled = [cancelled = decodeCancelled_,
                      refused = turn.refusedCheck()] { return cancelled() || refused(); },
        .mayReplace = turn.waiter()};
}

void UpdatePipeline::decodeBeside(FileTransfer& transfer) {
    ReplaceTurn turn;
    const UnpackChecks checks = checksOf(turn);
    const std::filesystem::path archive = transfer.archive();
    std::future<UnpackResult> result;
    try {
        result = besideLane_->submit([reader = transfer.openFollowingReader(), archive,
                                      target = transfer.target(), digest = transfer.file().digest,
                                      checks, receiving = transfer.takeReceiving()]() mutable {
            return unpackStream(std::move(reader), archive, target, digest, checks,
                                std::move(receiving));
        });
    } catch (const FileError& failure) {
        result =
            besideLane_->submit([archive, what = std::string(failure.what())]() -> UnpackResult {
                throw ArchiveOpenError(archive, what);
            });
    }
    push(Decoding{.file = &transfer.file(),
                  .target = transfer.target(),
                  .foldersMade = transfer.foldersMade(),
                  .result = result.share(),
                  .turn = std::move(turn),
                  .archiveProgress = transfer.archiveProgress()});
    ownDecodePending_ = true;
}

// The transfer in progress will not be kept: its own decode, begun beside it, never replaces
// its target and is waited for.
void UpdatePipeline::abandonOwnDecode() {
    if (!ownDecodePending_) {
        return;
    }
    Decoding own = std::move(pending_.back());
    pending_.pop_back();
    ownDecodePending_ = false;
    own.turn.refuse();
    try {
        own.result.get();
    } catch (...) {
        logCaughtError("decode of " + own.file->path + " after its transfer failed");
    }
}

void UpdatePipeline::decodeAfter(FileTransfer& transfer) {
    ReplaceTurn turn;
    const UnpackChecks checks = checksOf(turn);
    std::future<UnpackResult> result;
    if (transfer.bodyHeld()) {
        result = afterLane_->submit([feed = transfer.takeFeed(), body = transfer.takeHeldBody(),
                                     target = transfer.target(), digest = transfer.file().digest,
                                     checks, receiving = transfer.takeReceiving()]() mutable {
            return writeAndUnpack(std::move(feed), std::move(body), target, digest, checks,
                                  std::move(receiving));
        });
    } else {
        // The archive could not be made, or the body outgrew what is held: read it back.
        result = afterLane_->submit([archive = transfer.archive(), target = transfer.target(),
                                     digest = transfer.file().digest, checks,
                                     receiving = transfer.takeReceiving()]() mutable {
            return unpackArchive(archive, target, digest, checks, std::move(receiving));
        });
    }
    push(Decoding{.file = &transfer.file(),
                  .target = transfer.target(),
                  .foldersMade = transfer.foldersMade(),
                  .result = result.share(),
                  .turn = std::move(turn)});
}

// Targets change in the queue's order: a decode may replace its target once every file before
// it has been settled.
void UpdatePipeline::push(Decoding decoding) {
    if (pending_.empty()) {
        decoding.turn.grant();
    }
    pending_.push_back(std::move(decoding));
}

void UpdatePipeline::settleReady(std::size_t keep) {
    while (pending_.size() > keep && isReady(pending_.front().result)) {
        settleOldest();
    }
}

void UpdatePipeline::settleOldest() {
    const Decoding& oldest = pending_.front();
    if (oldest.result.wait_for(kUnseenWait) != std::future_status::ready) {
        steps_.flush();
        do {
            const ArchiveFeed::Progress progress =
                oldest.archiveProgress ? oldest.archiveProgress() : ArchiveFeed::Progress{0, 0};
            steps_.unpacking(*oldest.file, progress.read, progress.written);
        } while (oldest.result.wait_for(kUnpackingInterval) != std::future_status::ready);
    }
    // Held until the outcome is read (see Decoding::result).
    const Decoding settled = std::move(pending_.front());
    pending_.pop_front();
    try {
        const UnpackResult result = settled.result.get();
        if (result == UnpackResult::Mismatch && kept_) {
            // Kept bytes that decode to the wrong content are never continued.
            kept_->forget(settled.file->path);
        }
        countOutcome(result, settled);
        if (result == UnpackResult::Cancelled) {
            // The cancel came: no later file replaces its target either.
            for (Decoding& later : pending_) {
                later.turn.refuse();
            }
        }
    } catch (const TargetPlacementError& failure) {
        countUnplaced(*settled.file, failure);
    } catch (...) {
        if (kept_ && isDecodeError(std::current_exception())) {
            // Kept bytes that are no bzip2 data are never continued.
            kept_->forget(settled.file->path);
        }
        decodeFailed_ = true;
        // Its file's updating text may still wait to go along with a later hand-off: it is
        // shown before the run ends on the failure.
        steps_.flush();
        throw;
    }
    if (!pending_.empty()) {
        pending_.front().turn.grant();
    }
    steps_.filesDone(1);
}

void UpdatePipeline::settleAll() {
    while (!pending_.empty()) {
        settleOldest();
    }
}

void UpdatePipeline::settleDecodesOf(const std::filesystem::path& target) {
    while (true) {
        const auto reading = std::find_if(pending_.begin(), pending_.end(),
                                          [&](const Decoding& d) { return d.target == target; });
        if (reading == pending_.end()) {
            return;
        }
        settleOldest();
    }
}

void UpdatePipeline::countOutcome(UnpackResult result, const Decoding& decoding) {
    if (result == UnpackResult::Incomplete) {
        logError("not replaced: " + decoding.target.string() +
                 ": the download ended before the end of its stream");
    } else if (result == UnpackResult::Mismatch) {
        logError("not replaced: " + decoding.target.string() +
                 ": the decoded content's MD5 is not " + decoding.file->digest);
    }
    // A cancelled decode keeps the target as it was; the loop then ends on the cancel text.
    if (result != UnpackResult::Replaced && result != UnpackResult::Cancelled) {
        ++outcome_.notReplaced;
    }
}

// A name this file system cannot hold is the entry's fault, not the run's: the later entries
// are still updated, and nothing of this one stays.
void UpdatePipeline::failAlone(const QueuedFile& file, const TargetPlacementError& failure) {
    countUnplaced(file, failure);
    steps_.filesDone(1);
}

void UpdatePipeline::countUnplaced(const QueuedFile& file, const TargetPlacementError& failure) {
    logError("not replaced: " + file.path + ": " + failure.what());
    std::error_code ignored;
    std::filesystem::remove(archives_.archiveOf(failure.file(), file.path), ignored);
    ++outcome_.notReplaced;
}

void UpdatePipeline::dropDecodes() noexcept {
    for (Decoding& decoding : pending_) {
        decoding.turn.refuse();
    }
    for (Decoding& decoding : pending_) {
        try {
            decoding.result.get();
        } catch (...) {
            logCaughtError("decode of " + decoding.file->path + " after the run failed");
        }
        removeFoldersMade(decoding.target, decoding.foldersMade);
    }
    pending_.clear();
}

}  // namespace corvane
