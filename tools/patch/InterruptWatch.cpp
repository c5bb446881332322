/*
 * Turns SIGINT into an ordinary call on a thread of its own. The signal is blocked and read from a
 * descriptor, and a second descriptor tells the thread to stop.
 */
#include "tools/patch/InterruptWatch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace corvane {

namespace {

// The shell's convention for a process ended by a signal: 128 plus 2 for SIGINT.
constexpr int kInterruptedStatus = 130;

sigset_t interruptSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

int checked(int result, const char* what) {
    if (result < 0) {
        throw std::system_error(errno, std::generic_category(), what);
    }
    return result;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : onInterrupt_(std::move(onInterrupt)) {
    const sigset_t set = interruptSet();
    // Threads started later inherit this mask, so the watch must be built before them; one with
    // SIGINT unblocked could still take the signal and end the process.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    interrupts_ = checked(signalfd(-1, &set, SFD_CLOEXEC), "signalfd");
    stop_ = checked(eventfd(0, EFD_CLOEXEC), "eventfd");
    thread_ = std::thread(&InterruptWatch::watch, this);
}

InterruptWatch::~InterruptWatch() {
    // Wakes the watch at once: the process ends as soon as its run has.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
    // Joined before the descriptors are closed, as the thread still polls them.
    thread_.join();
    ::close(stop_);
    ::close(interrupts_);
}

void InterruptWatch::watch() {
    int interrupts = 0;
    for (;;) {
        pollfd watched[] = {{interrupts_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            continue;
        }
        // Tested first, so a stop wins over an interrupt that arrives with it.
        if ((watched[1].revents & POLLIN) != 0) {
            return;
        }
        signalfd_siginfo signal{};
        if ((watched[0].revents & POLLIN) == 0 ||
            ::read(interrupts_, &signal, sizeof signal) != sizeof signal) {
            continue;
        }
        // The first interrupt asks for a cancel; the second ends the process without destructors,
        // hence the flush beforehand.
        if (++interrupts > 1) {
            std::fflush(nullptr);
            std::_Exit(kInterruptedStatus);
        }
        // Runs on the watch thread and must return, or a second interrupt is never read.
        onInterrupt_();
    }
}

}  // namespace corvane
