#include "platform/WorkerThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/Log.h"
#include "platform/TaskLane.h"

namespace corvane {

namespace {

// The worker's side of one synchronous hand-off. Shared with the posted step, so that the UI
// thread may still be signalling while the worker has already woken and moved on.
struct HandOff {
    std::mutex mutex;
    std::condition_variable ran;
    std::atomic<bool> done = false;
    std::exception_ptr error;
};

// A step that changes the scene is run within microseconds of being posted, far sooner than a
// sleeping worker is woken again: while another core serves the UI thread, the worker watches
// for the end of the step this long before it sleeps.
constexpr auto kHandOffWatch = std::chrono::microseconds(50);

// Tells the core that this is a wait loop, which frees its shared resources for the other
// hardware thread and spares power.
void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void watchUntilDone(const HandOff& handOff) {
    const auto until = std::chrono::steady_clock::now() + kHandOffWatch;
    while (!handOff.done.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < until) {
        cpuRelax();
    }
}

// Below normal work, yet ahead of idle-class work: under SCHED_IDLE any busy neighbour, even
// one at nice 19, starves a patch run almost to a halt.
constexpr int kWorkerNice = 10;

void lowerCurrentThreadPriority() {
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    // A launcher started lower already stays there: raising it again is not ours to do.
    if (errno == 0 && current >= kWorkerNice) {
        return;
    }
    if (setpriority(PRIO_PROCESS, thread, kWorkerNice) != 0) {
        logError(std::string("the worker's priority cannot be lowered: ") + std::strerror(errno));
    }
}

}  // namespace

WorkerThread::WorkerThread(UiThread& ui) : ui_(ui) {}

WorkerThread::~WorkerThread() = default;

void WorkerThread::setLowestPriority() {
    lowestPriority_ = true;
}

void WorkerThread::setOnTerminate(std::function<void()> handler) {
    onTerminate_ = std::move(handler);
}

void WorkerThread::resume() {
    if (started_) {
        throw std::logic_error("worker thread resumed twice");
    }
    // The running thread owns a reference, so the object outlives its body whoever else lets go.
    std::thread(&WorkerThread::run, this, shared_from_this()).detach();
    started_ = true;
}

void WorkerThread::waitFor() {
    if (!started_) {
        return;
    }
    // The last reference may be dropped by a hand-off served here; keep the object for the wait.
    std::shared_ptr<WorkerThread> self = shared_from_this();
    ui_.serveUntil([this] { return finished(); });
}

void WorkerThread::synchronize(const std::function<void()>& step) {
    if (ui_.isCurrent()) {
        step();
        return;
    }
    auto handOff = std::make_shared<HandOff>();
    ui_.post([handOff, &step] {
        std::exception_ptr error;
        try {
            step();
        } catch (...) {
            error = std::current_exception();
        }
        // Moved, not copied: the exception's reference count is then touched by one thread
        // at a time, each hand-over ordered by the mutex.
        std::lock_guard lock(handOff->mutex);
        handOff->error = std::move(error);
        handOff->done.store(true, std::memory_order_release);
        handOff->ran.notify_one();
    });
    if (watchesHandOffs_) {
        watchUntilDone(*handOff);
    }
    std::exception_ptr error;
    {
        std::unique_lock lock(handOff->mutex);
        handOff->ran.wait(lock, [&] { return handOff->done.load(std::memory_order_relaxed); });
        error = std::move(handOff->error);
    }
    if (error) {
        std::rethrow_exception(std::move(error));
    }
}

void WorkerThread::run(std::shared_ptr<WorkerThread> self) {
    if (!threadName_.empty()) {
        pthread_setname_np(pthread_self(), threadName_.c_str());
    }
    if (lowestPriority_) {
        lowerCurrentThreadPriority();
    }
    // On one core the watch would only keep the UI thread from running the step.
    watchesHandOffs_ = usableCores(2) > 1;
    try {
        Execute();
    } catch (...) {
        // Workers turn their own failures into status texts; whatever escapes ends the body.
        logCaughtError("worker thread ended by an error");
    }
    // The end-of-work step carries the thread's reference to the UI thread, so the object is
    // freed there once the handler ran, and this thread touches nothing after posting it: a
    // waiter that saw finished() may tear down the UI queue at once.
    UiThread& ui = ui_;
    ui.post([self = std::move(self)]() mutable {
        try {
            if (self->onTerminate_) {
                self->onTerminate_();
            }
        } catch (...) {
            // Nobody above the UI queue could handle it; the worker ends all the same.
            logCaughtError("end-of-work step of a worker failed");
        }
        self->finished_.store(true);
        self.reset();
    });
}

}  // namespace corvane
