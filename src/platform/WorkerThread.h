#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/UiThread.h"

namespace corvane {

// A background worker in the manner of a toolkit thread class: created suspended, given the
// lowest priority, freed when it ends. Ownership: create it with std::make_shared; resume()
// hands a reference to the running thread, which keeps the object alive until the body and
// the end-of-work handler have run. Whoever started it keeps only a std::weak_ptr.
class WorkerThread : public std::enable_shared_from_this<WorkerThread> {
  public:
    explicit WorkerThread(UiThread& ui);
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Before resume(): the thread runs below normal priority (nice 10), still ahead of idle work.
    void setLowestPriority();
    // Before resume(): the thread's name as the system shows it (ps -L, a debugger), so that
    // tools watching the process can tell the worker apart; at most 15 bytes.
    void setThreadName(std::string name) { threadName_ = std::move(name); }
    // Before resume() or from the body: runs on the UI thread after the body has returned,
    // however it returned; the thread ends after it.
    void setOnTerminate(std::function<void()> handler);
    // Starts the body on a new thread. Once only.
    void resume();

    // The terminate request: a flag that the body reads; visible across threads.
    void terminate() { terminated_.store(true); }
    bool terminated() const { return terminated_.load(); }
    // True once the body and the end-of-work handler have run.
    bool finished() const { return finished_.load(); }

    // On the UI thread: waits until the worker has finished, serving its hand-offs meanwhile.
    void waitFor();

  protected:
    // The body, on the worker thread.
    virtual void Execute() = 0;
    // From the body: runs the step on the UI thread and waits for it. An exception thrown by
    // the step is raised again here.
    void synchronize(const std::function<void()>& step);
    UiThread& ui() { return ui_; }

  private:
    // The thread's body; `self` is the running thread's reference to the object.
    void run(std::shared_ptr<WorkerThread> self);

    UiThread& ui_;
    std::function<void()> onTerminate_;
    std::string threadName_;
    bool lowestPriority_ = false;
    bool started_ = false;
    bool watchesHandOffs_ = false;  // worker thread
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
};

}  // namespace corvane
