#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvane
