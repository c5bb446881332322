/*
 * Spaces out showings by comparing the clock with the last one that shown() stamped.
 */
#include "platform/FramePacer.h"

#include <algorithm>

namespace corvane {

FramePacer::FramePacer(const Clock& clock, double intervalSeconds)
    : clock_(clock), interval_(intervalSeconds) {}

bool FramePacer::due() const {
    return owed_ && secondsUntilDue() <= 0;
}

double FramePacer::secondsUntilDue() const {
    if (!lastShown_) {
        return 0;
    }
    // Last shown at 2.0 with an interval of 0.5: at 2.25 this gives 0.25, at 2.75 it gives 0.
    return std::max(0.0, *lastShown_ + interval_ - clock_.now());
}

void FramePacer::shown() {
    owed_ = false;
    lastShown_ = clock_.now();
}

}  // namespace corvane
