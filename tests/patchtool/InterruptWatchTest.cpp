#include "tools/patch/InterruptWatch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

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

}  // namespace
}  // namespace corvane
