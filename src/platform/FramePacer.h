#pragma once

#include <optional>

#include "platform/Clock.h"

namespace corvane {

// Paces a stream of changes to at most one showing per interval on a clock: a change only
// marks something owed, and whoever shows it asks when that may happen. The window uses it to
// repaint at most once per screen refresh, the patch worker to hand the file bar to the window
// at about the same rate. Not thread-safe: one owner thread.
class FramePacer {
  public:
    FramePacer(const Clock& clock, double intervalSeconds);

    void setInterval(double seconds) { interval_ = seconds; }
    // Something changed that is not shown yet.
    void markChanged() { owed_ = true; }
    bool owed() const { return owed_; }
    // True when something is owed and an interval has passed since it was last shown.
    bool due() const;
    // Seconds from now until due() may become true; 0 when it may be shown now.
    double secondsUntilDue() const;
    // The present state was shown now, whether or not it was owed.
    void shown();

  private:
    const Clock& clock_;
    double interval_;
    bool owed_ = false;
    std::optional<double> lastShown_;
};

}  // namespace corvane
