/*
 * Counts bytes as tokens that grow with elapsed time: a caller asks for an allowance, spends what
 * it really sent, and asks readyAt when to come back if it got nothing.
 */
#include "RateLimiter.h"

#include <algorithm>

namespace corvane::flakyhost {

void RateLimiter::setRate(std::uint64_t bytesPerSecond, Clock::time_point now) {
    rate_ = bytesPerSecond;
    tokens_ = 0;
    refilled_ = now;
}

// At 1,000,000 bytes per second this is 20,000; below 51,200 per second the floor of 1024 applies.
double RateLimiter::burst() const {
    return std::max(static_cast<double>(rate_) / 50, 1024.0);
}

void RateLimiter::refill(Clock::time_point now) {
    const std::chrono::duration<double> elapsed = now - refilled_;
    tokens_ = std::min(burst(), tokens_ + elapsed.count() * static_cast<double>(rate_));
    refilled_ = now;
}

std::size_t RateLimiter::allowance(std::size_t wanted, Clock::time_point now) {
    if (!limited()) {
        return wanted;
    }
    refill(now);
    // Less than one token cannot pay for a byte, so the fraction stays and keeps growing.
    return tokens_ < 1 ? 0 : std::min(wanted, static_cast<std::size_t>(tokens_));
}

RateLimiter::Clock::time_point RateLimiter::readyAt(std::size_t wanted,
                                                    Clock::time_point now) const {
    // Waiting for a part worth a write, not for a single byte.
    const double needed = std::min(static_cast<double>(wanted), burst() / 8);
    const double missing = needed - tokens_;
    if (missing <= 0) {
        return now;
    }
    return now + std::chrono::duration_cast<Clock::duration>(
                     std::chrono::duration<double>(missing / static_cast<double>(rate_)));
}

}  // namespace corvane::flakyhost
