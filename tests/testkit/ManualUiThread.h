#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/UiThread.h"

namespace corvane::testkit {

// A UI thread for tests: the thread that created the object is "the UI thread", and the test
// serves the hand-off queue itself, so the steps run on the test's own thread in the order the
// workers posted them.
class ManualUiThread : public UiThread {
  public:
    ManualUiThread();
    ManualUiThread(const ManualUiThread&) = delete;
    ManualUiThread& operator=(const ManualUiThread&) = delete;

    void post(std::function<void()> step) override;
    bool isCurrent() const override;
    void serveUntil(const std::function<bool()>& done) override;

    // Runs the steps queued at the moment of the call (not those they queue); returns how many.
    std::size_t runPending();

  private:
    std::function<void()> takeStep();
    void requireCurrent() const;

    const std::thread::id owner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> steps_;
};

}  // namespace corvane::testkit
