/*
 * Keeps a byte balance that may go negative: take subtracts from it and secondsToWait turns the
 * debt into time, both after a refill under the same lock.
 */
#include "platform/RateCap.h"

#include <algorithm>
#include <stdexcept>

namespace corvane {

namespace {

constexpr double kBurstSeconds = 0.1;
constexpr double kLeastBurstBytes = 16 * 1024;

}  // namespace

RateCap::RateCap(std::uint64_t bytesPerSecond, const Clock& clock)
    : bytesPerSecond_(bytesPerSecond),
      clock_(clock),
      burst_(std::max(kLeastBurstBytes, static_cast<double>(bytesPerSecond) * kBurstSeconds)),
      tokens_(burst_),
      refilledAt_(clock.now()) {
    if (bytesPerSecond == 0) {
        throw std::invalid_argument("a rate cap of 0 bytes per second");
    }
}

// The caller holds lock_. A clock that has not advanced adds nothing and leaves refilledAt_ alone.
void RateCap::refill() const {
    const double now = clock_.now();
    if (now > refilledAt_) {
        tokens_ = std::min(burst_, tokens_ + (now - refilledAt_) * bytesPerSecond_);
        refilledAt_ = now;
    }
}

void RateCap::take(std::uint64_t bytes) {
    std::lock_guard guard(lock_);
    refill();
    tokens_ -= static_cast<double>(bytes);
}

// With a cap of 1000 the bucket holds 16384; taking 18384 from it when full leaves -2000, a wait
// of 2 seconds.
double RateCap::secondsToWait() const {
    std::lock_guard guard(lock_);
    refill();
    // Less than a byte of debt is paid: the clock may not resolve the time it would take.
    return tokens_ > -1 ? 0 : -tokens_ / static_cast<double>(bytesPerSecond_);
}

}  // namespace corvane
