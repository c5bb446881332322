/*
 * Times a thread of another process from outside. It polls /proc until a thread of the given name
 * shows up, notes the moment, then probes that thread's id until it is gone. Naps of a millisecond
 * separate the looks, so either moment can come slightly late.
 */
#include "helper/WorkerWatch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace corvane::bench {

namespace {

double realtimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void napOneMillisecond() {
    const timespec nap{0, 1'000'000};
    nanosleep(&nap, nullptr);
}

std::filesystem::path tasksOf(pid_t process) {
    return std::filesystem::path("/proc") / std::to_string(process) / "task";
}

std::optional<pid_t> threadNamed(pid_t process, const std::string& name) {
    std::error_code error;
    // The task folder cannot be opened once the process is gone, which ends the wait at once
    // instead of at the deadline.
    std::filesystem::directory_iterator tasks(tasksOf(process), error);
    if (error) {
        throw std::runtime_error("the launcher ended before its patch worker was seen");
    }
    for (const auto& task : tasks) {
        // The kernel keeps at most 15 characters of a thread name, so a longer `name` would never
        // match.
        std::ifstream comm(task.path() / "comm");
        std::string seen;
        // A thread that ends while it is looked at is simply not the one.
        if (std::getline(comm, seen) && seen == name) {
            return static_cast<pid_t>(std::stol(task.path().filename().string()));
        }
    }
    return std::nullopt;
}

// One system call: an ended thread of the process is gone at once, it leaves no zombie.
bool threadRuns(pid_t process, pid_t thread) {
    // Signal 0 delivers nothing and only tests that the thread exists within this process.
    return syscall(SYS_tgkill, process, thread, 0) == 0;
}

}  // namespace

WorkerSpan watchWorker(pid_t launcher, const std::string& threadName, double startTimeoutSeconds) {
    const double deadline = realtimeNow() + startTimeoutSeconds;
    std::optional<pid_t> worker;
    // The look comes before the deadline test, so even a zero timeout gets one.
    while (!(worker = threadNamed(launcher, threadName))) {
        if (realtimeNow() > deadline) {
            throw std::runtime_error("no thread named '" + threadName + "' appeared");
        }
        napOneMillisecond();
    }
    WorkerSpan span{realtimeNow(), 0};
    while (threadRuns(launcher, *worker)) {
        napOneMillisecond();
    }
    span.ended = realtimeNow();
    return span;
}

}  // namespace corvane::bench
