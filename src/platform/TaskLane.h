#pragma once

#include <sched.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace corvane {

// The cores this process may run on, from 1 up to `most`.
unsigned usableCores(unsigned most);

// Where the threads of a lane may run.
enum class LaneCores {
    Any,
    // The cores other than the one the creating thread runs on, when the process may use
    // others. The scheduler wakes a thread on the core of the thread that wakes it: a lane
    // handed one short task after another by a thread that then waits on others (a server, a
    // window) would take turns with it on one core while the other cores stay idle.
    AwayFromCreator,
};

// Threads of a worker's own that run the tasks handed to them, starting them in the order they
// were handed over (with one thread, one after another); each task's result or exception
// comes back through its future. Made on the worker's thread, they run at the worker's
// priority (a thread's nice value is passed on to the threads it starts). The destructor lets
// the queued tasks run, then joins.
class TaskLane {
  public:
    // `name`: the threads' name as the system shows it, at most 15 bytes.
    explicit TaskLane(std::string name, unsigned threads = 1, LaneCores cores = LaneCores::Any);
    ~TaskLane();
    TaskLane(const TaskLane&) = delete;
    TaskLane& operator=(const TaskLane&) = delete;

    template <typename Task>
    std::future<std::invoke_result_t<Task>> submit(Task task) {
        auto packaged =
            std::make_shared<std::packaged_task<std::invoke_result_t<Task>()>>(std::move(task));
        auto result = packaged->get_future();
        enqueue([packaged] { (*packaged)(); });
        return result;
    }

  private:
    void enqueue(std::function<void()> task);
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool closing_ = false;
    std::string name_;
    std::optional<cpu_set_t> cores_;
    std::vector<std::thread> threads_;
};

}  // namespace corvane
