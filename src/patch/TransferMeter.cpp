#include "patch/TransferMeter.h"

#include <algorithm>

namespace corvane {

namespace {

// A rate measured over less than this swings wildly with the first chunks.
constexpr double kShortestMeasure = 0.5;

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
    // One sample older than the window stays, so that the window is measured whole.
    while (samples_.size() > 2 && samples_[1].at <= now - window_) {
        samples_.pop_front();
    }
}

double TransferMeter::bytesPerSecond() const {
    if (samples_.size() < 2) {
        return 0;
    }
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    const double span = last.at - first.at;
    if (span < kShortestMeasure) {
        return 0;
    }
    // Bytes that stopped coming count as a rate that falls, not one that stays.
    const double idle = std::max(0.0, clock_.now() - last.at);
    return static_cast<double>(last.doneBytes - first.doneBytes) / (span + idle);
}

TransferProgress TransferMeter::downloading() const {
    TransferProgress progress{.stage = TransferProgress::Stage::Downloading,
                              .fileBytes = fileBytes_,
                              .fileSize = fileSize_,
                              .doneBytes = doneBytes_,
                              .totalBytes = totalBytes_,
                              .bytesPerSecond = bytesPerSecond()};
    if (progress.bytesPerSecond > 0) {
        if (totalBytes_ >= doneBytes_ && totalBytes_ > 0) {
            progress.secondsLeft =
                static_cast<double>(totalBytes_ - doneBytes_) / progress.bytesPerSecond;
        } else if (fileSize_ >= fileBytes_ && fileSize_ > 0) {
            progress.secondsLeft =
                static_cast<double>(fileSize_ - fileBytes_) / progress.bytesPerSecond;
        }
    }
    return progress;
}

TransferProgress TransferMeter::unpacking(std::uint64_t read, std::uint64_t size) const {
    return TransferProgress{.stage = TransferProgress::Stage::Unpacking,
                            .fileBytes = read,
                            .fileSize = size,
                            .doneBytes = doneBytes_,
                            .totalBytes = totalBytes_};
}

}  // namespace corvane
