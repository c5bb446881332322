#pragma once

#include <functional>
#include <thread>

namespace corvane {

// Ctrl+C as a call on a thread of its own, where a signal handler could not safely post to the
// UI queue. Make it before any other thread starts: it blocks SIGINT in the calling thread, and
// every thread started later inherits that. A second Ctrl+C ends the process at once. The watch
// sleeps on the signal and on its own end together, so ending it takes no wait.
class InterruptWatch {
  public:
    explicit InterruptWatch(std::function<void()> onInterrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

  private:
    void watch();

    std::function<void()> onInterrupt_;
    int interrupts_ = -1;  // a signalfd of SIGINT
    int stop_ = -1;        // an eventfd the destructor writes
    std::thread thread_;
};

}  // namespace corvane
