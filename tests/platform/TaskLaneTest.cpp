#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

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

cpu_set_t currentCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    return cores;
}

// The creator keeps to this many of the usable cores; 0: to every one of them.
class TaskLaneAwayTest : public testing::TestWithParam<int> {};

// Away from its creator's core, as long as another is allowed; on a single core it still runs.
TEST_P(TaskLaneAwayTest, RunsOnTheCreatorsOtherCores) {
    const cpu_set_t usable = currentCores();
    const int creatorCores = GetParam() == 0 ? CPU_COUNT(&usable) : GetParam();
    cpu_set_t creator;
    CPU_ZERO(&creator);
    for (int cpu = 0; CPU_COUNT(&creator) < creatorCores; ++cpu) {
        if (CPU_ISSET(cpu, &usable)) {
            CPU_SET(cpu, &creator);
        }
    }
    cpu_set_t lane;
    std::thread([&] {
        ASSERT_EQ(sched_setaffinity(0, sizeof creator, &creator), 0);
        lane = TaskLane("test lane", 1, LaneCores::AwayFromCreator).submit(currentCores).get();
    }).join();
    EXPECT_EQ(CPU_COUNT(&lane), std::max(creatorCores - 1, 1));
    cpu_set_t outside;
    CPU_OR(&outside, &lane, &creator);
    EXPECT_TRUE(CPU_EQUAL(&outside, &creator));
}

INSTANTIATE_TEST_SUITE_P(Cores, TaskLaneAwayTest, testing::Values(1, 0), [](const auto& info) {
    return std::string(info.param == 0 ? "EveryUsableCore" : "OneCore");
});

}  // namespace
}  // namespace corvane
