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

// One shared system clock, for components that take a clock only so that tests can replace it.
const Clock& steadyClock();

}  // namespace corvane
