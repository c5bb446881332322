#include "patch/TransferMeter.h"

#include <algorithm>

namespace corvane {

namespace {

// A rate measured over less than this swings wildly with the first chunks.
constexpr double kShortestMeasure = 0.5;
// The longest a piece of a body takes to arrive, as the rate sees it.
constexpr double kLongestArrival = 1;

}  // namespace

TransferMeter::TransferMeter(const Clock& clock, double windowSeconds)
    : clock_(clock), window_(windowSeconds) {}

void TransferMeter::beginFile(std::uint64_t announced) {
    fileBytes_ = 0;
    fileSize_ = announced;
    if (samples_.empty()) {
        samples_.push_back(Sample{clock_.now(), doneBytes_});
    }
}

void TransferMeter::fileBytes(std::uint64_t countSoFar) {
    if (countSoFar > fileBytes_) {
        doneBytes_ += countSoFar - fileBytes_;
        fileBytes_ = countSoFar;
    }
    const double now = clock_.now();
    samples_.push_back(Sample{now, doneBytes_});
    // One sample older than the window stays, so that the count at its start can be read.
    while (samples_.size() > 2 && samples_[1].at <= now - window_) {
        samples_.pop_front();
    }
}

// The bytes of the last `window_` seconds up to now, over that time: a pause (the link
// stalled, or the worker waited for a decode) counts as time without bytes, and bytes from
// before the window count not at all.
double TransferMeter::bytesPerSecond() const {
    if (samples_.size() < 2) {
        return 0;
    }
    const double now = clock_.now();
    const double start = std::max(samples_.front().at, now - window_);
    if (now - samples_.front().at < kShortestMeasure) {
        return 0;
    }
    // The count at the window's start, between the two samples around it. The bytes of a
    // sample came at most a second before it: a sample after a long pause holds bytes that came
    // at its end, not ones spread over the pause.
    double countAtStart = static_cast<double>(samples_.back().doneBytes);
    for (std::size_t at = 1; at < samples_.size(); ++at) {
        const Sample& before = samples_[at - 1];
        const Sample& after = samples_[at];
        if (after.at >= start) {
            const double from = std::max(before.at, after.at - kLongestArrival);
            const double share =
                start <= from || after.at <= from ? 0 : (start - from) / (after.at - from);
            countAtStart = static_cast<double>(before.doneBytes) +
                           share * static_cast<double>(after.doneBytes - before.doneBytes);
            break;
        }
    }
    return (static_cast<double>(samples_.back().doneBytes) - countAtStart) / (now - start);
}

TransferProgress TransferMeter::downloading() const {
    TransferProgress progress{.stage = TransferProgress::Stage::Downloading,
                              .fileBytes = fileBytes_,
                              .fileSize = fileSize_,
                              .doneBytes = doneBytes_,
                              .bytesPerSecond = bytesPerSecond()};
    if (progress.bytesPerSecond > 0 && fileSize_ >= fileBytes_ && fileSize_ > 0) {
        progress.secondsLeft =
            static_cast<double>(fileSize_ - fileBytes_) / progress.bytesPerSecond;
    }
    return progress;
}

TransferProgress TransferMeter::unpacking(std::uint64_t read, std::uint64_t size) const {
    return TransferProgress{.stage = TransferProgress::Stage::Unpacking,
                            .fileBytes = read,
                            .fileSize = size,
                            .doneBytes = doneBytes_};
}

}  // namespace corvane
