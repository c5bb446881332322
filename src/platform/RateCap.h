#pragma once

#include <cstdint>
#include <mutex>

#include "platform/Clock.h"

namespace corvane {

// A download speed cap shared by every connection of a run: a token bucket that refills at
// the cap's rate and holds a tenth of a second of it (16 KiB at least). Connections count the
// bytes they receive; a read may take the bucket into debt, and every connection then waits
// until the debt is paid, so the bytes of any span of time stay within one bucket and one read
// of the cap's rate times the span. Safe from any thread.
class RateCap {
  public:
    // `bytesPerSecond` > 0. The clock must outlive the cap.
    explicit RateCap(std::uint64_t bytesPerSecond, const Clock& clock = steadyClock());
    RateCap(const RateCap&) = delete;
    RateCap& operator=(const RateCap&) = delete;

    std::uint64_t bytesPerSecond() const { return bytesPerSecond_; }
    // The most bytes the bucket holds.
    double burstBytes() const { return burst_; }

    // Counts bytes that arrived.
    void take(std::uint64_t bytes);
    // How long every connection waits before it reads again: 0 while the bucket holds bytes.
    double secondsToWait() const;

  private:
    void refill() const;

    const std::uint64_t bytesPerSecond_;
    const Clock& clock_;
    const double burst_;
    mutable std::mutex lock_;
    mutable double tokens_;
    mutable double refilledAt_;
};

}  // namespace corvane
