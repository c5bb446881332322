/*
 * Runs worker threads against a ManualUiThread, with the test's own thread acting as the UI
 * thread. Each test wraps a lambda in a ScriptedWorker, starts it with resume and then blocks in
 * waitFor or serveUntil, and that blocked thread is the one that runs the steps the worker hands
 * off through synchronize. The end handler travels the same way, after the body and before
 * finished turns true. Locals are shared with the lambdas by reference and mostly without locks,
 * so a test has to wait for the worker before it reads them or lets them go.
 */
#include "platform/WorkerThread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/ManualUiThread.h"

namespace corvane {
namespace {

using testkit::ManualUiThread;

// A worker whose body is given by the test.
class ScriptedWorker : public WorkerThread {
  public:
    using Body = std::function<void(ScriptedWorker&)>;
    // The body is kept for the whole life of the worker, and whatever it captures by reference
    // must live until the thread has ended.
    ScriptedWorker(UiThread& ui, Body body) : WorkerThread(ui), body_(std::move(body)) {}

    using WorkerThread::synchronize;

  protected:
    // Runs on the worker thread. The worker passes itself in so that the body can hand off steps
    // and poll terminated, and an exception that leaves the body leaves Execute too, which the
    // Throws case below relies on.
    void Execute() override { body_(*this); }

  private:
    Body body_;
};

// Gives shared ownership, so that a test can drop its pointer while the thread runs and watch the
// object through a weak_ptr.
std::shared_ptr<ScriptedWorker> makeWorker(UiThread& ui, ScriptedWorker::Body body) {
    return std::make_shared<ScriptedWorker>(ui, std::move(body));
}

// The log is written by hand-off steps on the UI thread and by the worker only right after a
// hand-off returned; if the worker did not wait for its steps, the order breaks and the
// thread sanitizer sees the race.
TEST(WorkerThreadTest, HandOffsRunOnTheUiThreadInOrderAndTheWorkerWaitsForEach) {
    ManualUiThread ui;
    std::vector<std::string> log;
    auto worker = makeWorker(ui, [&](ScriptedWorker& self) {
        for (int i = 0; i < 3; ++i) {
            // The loop counter is captured by value and the log by reference, as the log must be
            // the one the test reads at the end.
            self.synchronize([&, i] {
                log.push_back("step " + std::to_string(i) + (ui.isCurrent() ? " on ui" : ""));
            });
            log.push_back("after " + std::to_string(i));
        }
    });
    worker->setOnTerminate([&] { log.push_back(ui.isCurrent() ? "end on ui" : "end"); });
    worker->resume();
    // The waiting thread is itself the UI thread, so waitFor has to serve the hand-offs. If it
    // merely joined, the worker would block in its first synchronize and neither side could go on.
    worker->waitFor();

    EXPECT_TRUE(worker->finished());
    EXPECT_EQ(log, (std::vector<std::string>{"step 0 on ui", "after 0", "step 1 on ui", "after 1",
                                             "step 2 on ui", "after 2", "end on ui"}));
}

TEST(WorkerThreadTest, AnExceptionThrownByAStepIsRaisedInTheWorker) {
    ManualUiThread ui;
    std::string caught;
    bool ranOn = false;
    auto worker = makeWorker(ui, [&](ScriptedWorker& self) {
        try {
            // The step throws on the UI thread, yet the catch around synchronize in the worker has
            // to receive it with its type and text intact.
            self.synchronize([] { throw std::runtime_error("step failed"); });
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
        // A second hand-off shows that the failed one did not leave the channel between the
        // threads blocked.
        self.synchronize([&] { ranOn = true; });
    });
    worker->resume();
    worker->waitFor();

    EXPECT_EQ(caught, "step failed");
    EXPECT_TRUE(ranOn) << "the worker goes on after a failed step";
}

TEST(WorkerThreadTest, SynchronizeOnTheUiThreadRunsTheStepAtOnce) {
    ManualUiThread ui;
    auto worker = makeWorker(ui, [](ScriptedWorker&) {});
    bool ran = false;
    // The worker was never resumed and nobody serves a queue here, so the step can run in time for
    // the next check only if synchronize calls it directly.
    worker->synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
    // Zero served steps means that the call above did not also leave a copy in the queue.
    EXPECT_EQ(ui.runPending(), 0u);
}

// The parameter says whether the body throws after its hand-off. Both ways of ending must produce
// the same log.
class EndOfWorkTest : public testing::TestWithParam<bool> {};

TEST_P(EndOfWorkTest, TheEndHandlerRunsOnTheUiThreadAfterTheBody) {
    const bool bodyThrows = GetParam();
    ManualUiThread ui;
    std::vector<std::string> log;
    auto worker = makeWorker(ui, [&](ScriptedWorker& self) {
        self.synchronize([&] { log.push_back("body"); });
        if (bodyThrows) {
            throw std::runtime_error("body failed");
        }
    });
    worker->setOnTerminate([&] {
        log.push_back(ui.isCurrent() ? "end on ui" : "end");
        // Together with the check after waitFor this fixes the order: body, end handler, then the
        // finished flag.
        EXPECT_FALSE(worker->finished()) << "finished only once the handler ran";
    });
    worker->resume();
    worker->waitFor();

    EXPECT_TRUE(worker->finished());
    EXPECT_EQ(log, (std::vector<std::string>{"body", "end on ui"}));
}

INSTANTIATE_TEST_SUITE_P(Body, EndOfWorkTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Throws" : "Returns";
                         });

TEST(WorkerThreadTest, TheEndHandlerMayBeSetFromTheBody) {
    ManualUiThread ui;
    bool ended = false;
    // The handler is set from the worker thread after resume, so it must be looked up when the
    // body ends and not captured at the start.
    auto worker = makeWorker(
        ui, [&](ScriptedWorker& self) { self.setOnTerminate([&] { ended = ui.isCurrent(); }); });
    worker->resume();
    worker->waitFor();
    EXPECT_TRUE(ended);
}

TEST(WorkerThreadTest, TheBodySeesTheTerminateRequest) {
    ManualUiThread ui;
    // A plain int is enough, because the steps that raise it and the condition that reads it both
    // run on the UI thread.
    int rounds = 0;
    auto worker = makeWorker(ui, [&](ScriptedWorker& self) {
        // The request is a flag that the body has to poll. A round already handed off still
        // completes before the flag is looked at again.
        while (!self.terminated()) {
            self.synchronize([&] { ++rounds; });
        }
    });
    worker->resume();
    ui.serveUntil([&] { return rounds >= 3; });
    worker->terminate();
    // The worker may be blocked in a hand-off when terminate is called, so this wait has to serve
    // that step before the loop can end.
    worker->waitFor();

    EXPECT_TRUE(worker->terminated());
    EXPECT_TRUE(worker->finished());
}

TEST(WorkerThreadTest, TheRunningThreadKeepsTheObjectAndFreesItWhenItEnds) {
    ManualUiThread ui;
    std::vector<std::string> log;
    auto worker = makeWorker(
        ui, [&](ScriptedWorker& self) { self.synchronize([&] { log.push_back("body"); }); });
    std::weak_ptr<ScriptedWorker> watch = worker;
    worker->setOnTerminate([&] { log.push_back("end"); });
    worker->resume();
    // Drops the test's strong reference. From here on the running thread is what keeps the object
    // alive.
    worker.reset();

    // This check does not race with the worker: its body needs a step served by this thread, and
    // none has been served yet.
    EXPECT_FALSE(watch.expired()) << "freed while the body still runs";
    // With the pointer gone waitFor cannot be called, so the test serves steps until the object
    // disappears, which also covers the end handler.
    ui.serveUntil([&] { return watch.expired(); });
    EXPECT_EQ(log, (std::vector<std::string>{"body", "end"}));
}

TEST(WorkerThreadTest, NothingRunsBeforeResume) {
    ManualUiThread ui;
    std::atomic<bool> ran{false};
    auto worker = makeWorker(ui, [&](ScriptedWorker&) { ran = true; });
    worker->setLowestPriority();
    worker->setOnTerminate([] {});
    // Waiting for a worker that was never resumed returns at once instead of hanging.
    worker->waitFor();

    EXPECT_FALSE(ran);
    EXPECT_FALSE(worker->finished());
    EXPECT_EQ(ui.runPending(), 0u);

    worker->resume();
    // A worker starts once; the second resume is refused whether the first run is still going or
    // already over.
    EXPECT_THROW(worker->resume(), std::logic_error);
    worker->waitFor();
    EXPECT_TRUE(ran);
}

struct ThreadPriority {
    int policy;
    int nice;
};

ThreadPriority currentThreadPriority() {
    int policy = 0;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    // On Linux the nice value belongs to a thread, so asking with the thread id gives the value of
    // the calling thread.
    return {policy, getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))};
}

// Nice 10 in the normal class: below the UI, but never starved by idle-class neighbours the
// way SCHED_IDLE is. A test run that was started lower already keeps its own value.
TEST(WorkerThreadTest, LowestPriorityIsNiceTenForTheWorkerThreadOnly) {
    ManualUiThread ui;
    const ThreadPriority before = currentThreadPriority();
    ThreadPriority seen{};
    auto worker = makeWorker(ui, [&](ScriptedWorker&) { seen = currentThreadPriority(); });
    worker->setLowestPriority();
    worker->resume();
    worker->waitFor();

    EXPECT_EQ(seen.policy, SCHED_OTHER);
    // Started at nice 0 the worker shows max(10, 0) = 10, and started at 15 it shows 15.
    EXPECT_EQ(seen.nice, std::max(10, before.nice));
    EXPECT_EQ(currentThreadPriority().nice, before.nice);
}

TEST(WorkerThreadTest, TheThreadCarriesItsName) {
    ManualUiThread ui;
    std::string seen;
    auto worker = makeWorker(ui, [&](ScriptedWorker&) {
        // Linux limits a thread name to 15 characters and a zero, which is the size of this
        // buffer; "patch worker" has 12 and comes back whole.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        seen = name;
    });
    worker->setThreadName("patch worker");
    worker->resume();
    worker->waitFor();

    EXPECT_EQ(seen, "patch worker");
}

}  // namespace
}  // namespace corvane
