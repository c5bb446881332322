#include "tools/patch/InterruptWatch.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace corvane {

namespace {

constexpr long kStopCheckNanoseconds = 100'000'000;
constexpr int kInterruptedStatus = 130;

sigset_t interruptSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : onInterrupt_(std::move(onInterrupt)) {
    const sigset_t set = interruptSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread(&InterruptWatch::watch, this);
}

InterruptWatch::~InterruptWatch() {
    stop_.store(true);
    thread_.join();
}

void InterruptWatch::watch() {
    const sigset_t set = interruptSet();
    const timespec pause{0, kStopCheckNanoseconds};
    int interrupts = 0;
    while (!stop_.load()) {
        if (sigtimedwait(&set, nullptr, &pause) != SIGINT) {
            continue;
        }
        if (++interrupts > 1) {
            std::fflush(nullptr);
            std::_Exit(kInterruptedStatus);
        }
        onInterrupt_();
    }
}

}  // namespace corvane
