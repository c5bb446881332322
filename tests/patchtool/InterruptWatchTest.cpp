#include "tools/patch/InterruptWatch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane {
namespace {

// A real Ctrl+C sent to the process reaches the watch's call instead of ending the process.
TEST(InterruptWatch, CtrlCBecomesACall) {
    std::mutex mutex;
    std::condition_variable called;
    int calls = 0;
    {
        InterruptWatch watch([&] {
            std::lock_guard lock(mutex);
            ++calls;
            called.notify_all();
        });
        ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(called.wait_for(lock, std::chrono::seconds(10), [&] { return calls > 0; }));
    }
    EXPECT_EQ(calls, 1);
}

// The watch sleeps until a signal or its end, never in steps: ending one takes no wait, so a
// run ends as soon as its worker has. Ten watches made and ended take half the second that ten
// tenths of a second, one step of a polling watch each, would.
TEST(InterruptWatch, EndsWithoutWaiting) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 10; ++round) {
        InterruptWatch watch([] {});
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace corvane
