#include "platform/QueueUiThread.h"

#include <stdexcept>

namespace corvane {

QueueUiThread::QueueUiThread() : owner_(std::this_thread::get_id()) {}

void QueueUiThread::post(std::function<void()> step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
    // Notified under the lock: the poster must not touch the object once the waiter may have
    // served the step and destroyed it.
    changed_.notify_all();
}

bool QueueUiThread::isCurrent() const {
    return std::this_thread::get_id() == owner_;
}

void QueueUiThread::serveUntil(const std::function<bool()>& done) {
    requireCurrent();
    while (!done()) {
        std::function<void()> step;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !steps_.empty() || done(); });
            if (steps_.empty()) {
                return;
            }
            step = takeStep();
        }
        step();
        // Whatever the step holds is released before done() is asked again.
    }
}

std::size_t QueueUiThread::runPending() {
    requireCurrent();
    std::size_t count;
    {
        std::lock_guard lock(mutex_);
        count = steps_.size();
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::function<void()> step;
        {
            std::lock_guard lock(mutex_);
            step = takeStep();
        }
        step();
    }
    return count;
}

std::function<void()> QueueUiThread::takeStep() {
    std::function<void()> step = std::move(steps_.front());
    steps_.pop_front();
    return step;
}

void QueueUiThread::requireCurrent() const {
    if (!isCurrent()) {
        throw std::logic_error("the UI queue is served only by the thread that created it");
    }
}

}  // namespace corvane
