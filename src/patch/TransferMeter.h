#pragma once

#include <cstdint>
#include <deque>

#include "patch/TransferProgress.h"
#include "platform/Clock.h"

namespace corvane {

// Measures a run's downloads as a player sees them: the bytes that came over the network, and
// their rate as a moving average over the last few seconds. Disk and decode never enter it, so
// a body that arrived long ago does not inflate the rate. The list names no sizes, so the time
// left is the file's. Worker thread.
class TransferMeter {
  public:
    explicit TransferMeter(const Clock& clock, double windowSeconds = 5);

    // A file's body begins, with its announced size (0: none).
    void beginFile(std::uint64_t announced);
    // The file's body has `countSoFar` bytes now.
    void fileBytes(std::uint64_t countSoFar);
    // The downloads are over; a decode still runs with `read` of `size` archive bytes read.
    TransferProgress unpacking(std::uint64_t read, std::uint64_t size) const;

    TransferProgress downloading() const;
    double bytesPerSecond() const;

  private:
    struct Sample {
        double at;
        std::uint64_t doneBytes;
    };

    const Clock& clock_;
    const double window_;
    std::deque<Sample> samples_;
    std::uint64_t doneBytes_ = 0;
    std::uint64_t fileBytes_ = 0;
    std::uint64_t fileSize_ = 0;
};

}  // namespace corvane
