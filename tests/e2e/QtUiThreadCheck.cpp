// The UI thread's hand-off queue on a real Qt event loop.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/qt/QtUiThread.h"

namespace corvane {
namespace {

class QtUiThreadCheck : public ::testing::Test {
  protected:
    // QCoreApplication keeps references to argc and argv, so they are declared before app and
    // outlive it.
    int argc = 1;
    char name[16] = "qt_ui_thread";
    char* argv[1] = {name};
    QCoreApplication app{argc, argv};
    QtUiThread ui;
};

TEST_F(QtUiThreadCheck, StepsPostedFromAWorkerRunInOrderOnTheEventLoop) {
    std::vector<int> ran;
    std::atomic<bool> allOnUiThread = true;
    std::thread worker([&] {
        EXPECT_FALSE(ui.isCurrent());
        for (int i = 0; i < 100; ++i) {
            ui.post([&, i] {
                allOnUiThread = allOnUiThread && ui.isCurrent();
                ran.push_back(i);
                // The last step ends the loop from inside it. A quit() called by the worker could
                // come before exec() has started and be lost.
                if (i == 99) {
                    QCoreApplication::quit();
                }
            });
        }
    });
    QCoreApplication::exec();
    worker.join();
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(ran[i], i);
    }
    EXPECT_TRUE(allOnUiThread);
}

TEST_F(QtUiThreadCheck, ServeUntilRunsHandOffsButNoOtherEvents) {
    bool otherEventRan = false;
    // Due at once, so one turn of the event loop would run it and give itself away.
    QTimer::singleShot(0, [&] { otherEventRan = true; });
    std::atomic<bool> finished = false;
    int served = 0;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            std::atomic<bool> stepDone = false;
            ui.post([&] {
                ++served;
                stepDone = true;
            });
            // Waits for each step before posting the next; the step also writes to stepDone, which
            // lives only as long as this pass of the loop.
            while (!stepDone) {
                std::this_thread::yield();
            }
        }
        finished = true;  // posts nothing: serveUntil must still notice
    });
    ui.serveUntil([&] { return finished.load(); });
    worker.join();
    EXPECT_EQ(served, 3);
    EXPECT_FALSE(otherEventRan) << "serving hand-offs must not run the event loop";
    // Shows that the timer was pending all along, so the check above did not pass for want of an
    // event.
    QCoreApplication::processEvents();
    EXPECT_TRUE(otherEventRan);
}

}  // namespace
}  // namespace corvane
