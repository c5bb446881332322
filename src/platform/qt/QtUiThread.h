#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/UiThread.h"

namespace corvane {

// The UI thread's hand-off queue, served by the Qt event loop. Create it on the GUI thread
// after the application object; post() may be called from any thread.
class QtUiThread : public UiThread {
  public:
    QtUiThread();
    ~QtUiThread() override;
    QtUiThread(const QtUiThread&) = delete;
    QtUiThread& operator=(const QtUiThread&) = delete;

    void post(std::function<void()> step) override;
    bool isCurrent() const override;
    // Serves the queue directly, processing no Qt events, so no user input runs meanwhile.
    void serveUntil(const std::function<bool()>& done) override;

  private:
    // Runs queued steps one at a time, each outside the lock, until the queue is empty.
    void drain();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> steps_;
    std::thread::id uiThread_;
    // Lives on the GUI thread; queued calls to it wake the event loop.
    std::unique_ptr<QObject> receiver_;
};

}  // namespace corvane
