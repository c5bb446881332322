#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/UiThread.h"

namespace corvane {

// A UI thread without a toolkit: the thread that created the object is "the UI thread" and
// serves the hand-off queue itself, so the steps run there in the order the workers posted
// them. The headless patcher runs its worker on it, and tests serve it step by step.
class QueueUiThread : public UiThread {
  public:
    QueueUiThread();
    QueueUiThread(const QueueUiThread&) = delete;
    QueueUiThread& operator=(const QueueUiThread&) = delete;

    void post(std::function<void()> step) override;
    bool isCurrent() const override;
    void serveUntil(const std::function<bool()>& done) override;

    // Runs the steps queued at the moment of the call (not those they queue); returns how many.
    std::size_t runPending();

  private:
    // Shared with each poster while it posts, so that it may wake the UI thread after
    // letting go of the lock even when the step it posted has been served and the object is
    // gone: the woken thread then does not run straight into the lock still held.
    struct Queue {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::function<void()>> steps;

        std::function<void()> takeStep();
    };

    void requireCurrent() const;

    const std::thread::id owner_;
    const std::shared_ptr<Queue> queue_;
};

}  // namespace corvane
