/*
 * Workers append steps to a mutex-guarded deque, and the owning thread takes them off the front
 * one at a time, running each with the mutex released so that a step may itself post. serveUntil
 * sleeps on the condition variable when there is nothing to run, while runPending does not wait
 * for new steps.
 */
#include "platform/QueueUiThread.h"

#include <stdexcept>

namespace corvane {

QueueUiThread::QueueUiThread()
    : owner_(std::this_thread::get_id()), queue_(std::make_shared<Queue>()) {}

void QueueUiThread::post(std::function<void()> step) {
    const std::shared_ptr<Queue> queue = queue_;
    {
        std::lock_guard lock(queue->mutex);
        queue->steps.push_back(std::move(step));
    }
    queue->changed.notify_all();
}

bool QueueUiThread::isCurrent() const {
    return std::this_thread::get_id() == owner_;
}

void QueueUiThread::serveUntil(const std::function<bool()>& done) {
    requireCurrent();
    while (!done()) {
        std::function<void()> step;
        {
            std::unique_lock lock(queue_->mutex);
            // done() is also called here with the queue's mutex held, so it must not post. A
            // change in its result that comes without a post may go unnoticed while the queue is
            // empty.
            queue_->changed.wait(lock, [&] { return !queue_->steps.empty() || done(); });
            if (queue_->steps.empty()) {
                return;
            }
            step = queue_->takeStep();
        }
        step();
        // Whatever the step holds is released before done() is asked again.
    }
}

std::size_t QueueUiThread::runPending() {
    requireCurrent();
    std::size_t count;
    {
        std::lock_guard lock(queue_->mutex);
        // Fixed before the first step runs: with 2 steps queued, a third posted by the first stays
        // for a later call.
        count = queue_->steps.size();
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::function<void()> step;
        {
            std::lock_guard lock(queue_->mutex);
            step = queue_->takeStep();
        }
        step();
    }
    return count;
}

std::function<void()> QueueUiThread::Queue::takeStep() {
    std::function<void()> step = std::move(steps.front());
    steps.pop_front();
    return step;
}

void QueueUiThread::requireCurrent() const {
    if (!isCurrent()) {
        throw std::logic_error("the UI queue is served only by the thread that created it");
    }
}

}  // namespace corvane
