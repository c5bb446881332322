#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include "platform/TaskLane.h"

namespace corvane {
namespace {

TEST(TaskLaneTest, RunsTasksInTheirOrderAndHandsBackResultsAndFailures) {
    std::string trace;
    std::future<int> first;
    std::future<void> failing;
    std::future<int> last;
    {
        TaskLane lane("test lane");
        first = lane.submit([&] {
            trace += "1";
            return 1;
        });
        failing = lane.submit([&] {
            trace += "2";
            throw std::runtime_error("task failed");
        });
        last = lane.submit([&] {
            trace += "3";
            return 3;
        });
    }
    EXPECT_EQ(trace, "123");
    EXPECT_EQ(first.get(), 1);
    EXPECT_THROW(failing.get(), std::runtime_error);
    EXPECT_EQ(last.get(), 3);
}

// With two threads a task that waits for the next one does not hold it back.
TEST(TaskLaneTest, TwoThreadsRunTwoTasksAtOnce) {
    TaskLane lane("test lane", 2);
    std::promise<void> secondStarted;
    auto first = lane.submit([started = secondStarted.get_future()] {
        return started.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    });
    lane.submit([&] { secondStarted.set_value(); }).get();
    EXPECT_TRUE(first.get());
}

}  // namespace
}  // namespace corvane
