#pragma once

#include "platform/Clock.h"

namespace corvane::testkit {

// A clock that moves only when the test says so.
class ManualClock : public Clock {
  public:
    double now() const override { return now_; }
    void advance(double seconds) { now_ += seconds; }

  private:
    double now_ = 1000.0;
};

}  // namespace corvane::testkit
