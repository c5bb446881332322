#pragma once

namespace corvane {

// Time for animations, in seconds on a monotonic scale. Tests inject a clock they move by
// hand (tests/testkit/ManualClock.h).
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

// The system's monotonic clock.
class SteadyClock : public Clock {
  public:
    double now() const override;
};

}  // namespace corvane
