#pragma once

#include <functional>

namespace corvane {

// The user-interface thread as the workers see it: a queue of hand-off steps that the UI
// thread serves. The Qt front end serves it from its event loop; tests serve it from the
// test's own thread (tests/testkit/ManualUiThread.h).
class UiThread {
  public:
    virtual ~UiThread() = default;

    // Queues a step to run on the UI thread; returns at once. Safe from any thread.
    virtual void post(std::function<void()> step) = 0;
    // True on the UI thread itself.
    virtual bool isCurrent() const = 0;
    // On the UI thread: runs the queued steps, and when none is queued waits for one until
    // `done()` is true. Serves nothing but the queue (no user input).
    virtual void serveUntil(const std::function<bool()>& done) = 0;
};

}  // namespace corvane
