/*
 * Runs queued closures on a fixed group of threads and works out which cores they may use.
 * enqueue() appends to a deque guarded by mutex_ and wakes one thread; run() takes from the front
 * and calls the closure outside the lock, so others can queue or fetch meanwhile. The destructor
 * sets closing_ and joins.
 */
#include "platform/TaskLane.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace corvane {

namespace {

// The cores the calling thread may run on; nothing when the system does not tell.
std::optional<cpu_set_t> usableCoreSet() {
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) != 0) {
        return std::nullopt;
    }
    return usable;
}

// Must be called on the creating thread, whose core it removes: usable cores {0,1,2,3} with the
// caller on 2 give {0,1,3}. A single usable core yields nothing, as the set would become empty.
std::optional<cpu_set_t> coresAwayFromCreator() {
    std::optional<cpu_set_t> usable = usableCoreSet();
    const int current = sched_getcpu();
    if (!usable || current < 0 || CPU_COUNT(&*usable) < 2 || !CPU_ISSET(current, &*usable)) {
        return std::nullopt;
    }
    CPU_CLR(current, &*usable);
    return usable;
}

}  // namespace

unsigned usableCores(unsigned most) {
    const std::optional<cpu_set_t> usable = usableCoreSet();
    if (!usable) {
        return 1;
    }
    // With 8 usable cores and `most` 2 this gives 2; a `most` of 0 counts as 1, keeping the bounds
    // in order.
    return std::clamp(static_cast<unsigned>(CPU_COUNT(&*usable)), 1u, std::max(most, 1u));
}

TaskLane::TaskLane(std::string name, unsigned threads, LaneCores cores)
    : name_(std::move(name)),
      cores_(cores == LaneCores::AwayFromCreator ? coresAwayFromCreator() : std::nullopt) {
    for (unsigned n = 0; n < std::max(threads, 1u); ++n) {
        threads_.emplace_back([this] { run(); });
    }
}

TaskLane::~TaskLane() {
    {
        // Set under the mutex, so a thread between testing the condition and falling asleep cannot
        // miss it.
        std::lock_guard guard(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void TaskLane::enqueue(std::function<void()> task) {
    {
        std::lock_guard guard(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void TaskLane::run() {
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    // When the system refuses, the lane still runs, on any core.
    if (cores_) {
        sched_setaffinity(0, sizeof *cores_, &*cores_);
    }
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
            // Empty after the wait means closing_ is set; tasks still queued are run first.
            if (tasks_.empty()) {
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // A packaged task keeps its exception for its future.
        task();
    }
}

}  // namespace corvane
