#include "platform/qt/QtUiThread.h"

#include <QMetaObject>
#include <chrono>

namespace corvane {

QtUiThread::QtUiThread() : uiThread_(std::this_thread::get_id()), receiver_(new QObject) {}

// Queued calls still pending for the receiver are dropped with it.
QtUiThread::~QtUiThread() = default;

void QtUiThread::post(std::function<void()> step) {
    {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }
    queued_.notify_all();
    QMetaObject::invokeMethod(
        receiver_.get(), [this] { drain(); }, Qt::QueuedConnection);
}

bool QtUiThread::isCurrent() const {
    return std::this_thread::get_id() == uiThread_;
}

void QtUiThread::drain() {
    for (;;) {
        std::function<void()> step;
        {
            std::lock_guard lock(mutex_);
            if (steps_.empty()) {
                return;
            }
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        step();
    }
}

void QtUiThread::serveUntil(const std::function<bool()>& done) {
    // The bounded wait re-checks done() even when what makes it true posts nothing.
    constexpr auto recheck = std::chrono::milliseconds(20);
    for (;;) {
        drain();
        if (done()) {
            return;
        }
        std::unique_lock lock(mutex_);
        queued_.wait_for(lock, recheck, [this] { return !steps_.empty(); });
    }
}

}  // namespace corvane
