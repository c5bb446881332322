#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace corvane::flakyhost {

// A token bucket shared by every connection of the relay: bytes toward the clients accrue at
// the set rate, with a burst of a fiftieth of a second so that the cap holds over any second.
class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    // 0: no cap.
    void setRate(std::uint64_t bytesPerSecond, Clock::time_point now);
    bool limited() const { return rate_ > 0; }
    // Bytes that may go now, at most `wanted`.
    std::size_t allowance(std::size_t wanted, Clock::time_point now);
    void spend(std::size_t bytes) { tokens_ -= static_cast<double>(bytes); }
    // When a worthwhile part of `wanted` bytes may go.
    Clock::time_point readyAt(std::size_t wanted, Clock::time_point now) const;

  private:
    void refill(Clock::time_point now);
    double burst() const;

    std::uint64_t rate_ = 0;
    double tokens_ = 0;
    Clock::time_point refilled_{};
};

}  // namespace corvane::flakyhost
