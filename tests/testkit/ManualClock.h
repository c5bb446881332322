#pragma once

#include <atomic>

#include "platform/Clock.h"

namespace corvane::testkit {

// A clock that moves only when the test says so; a server thread may move it while the
// client reads it.
class ManualClock : public Clock {
  public:
    double now() const override { return now_.load(); }
    void advance(double seconds) { now_.fetch_add(seconds); }

  private:
    std::atomic<double> now_{1000.0};
};

}  // namespace corvane::testkit
