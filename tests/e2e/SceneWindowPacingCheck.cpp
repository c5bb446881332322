// The window's repaints under a burst of worker hand-offs, on the offscreen platform: the
// hand-offs only change the scene, and the window repaints at most once per refresh interval
// of the scene's clock, from its own timer.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <functional>

#include "platform/Scene.h"
#include "platform/WorkerThread.h"
#include "platform/qt/QtUiThread.h"
#include "platform/qt/SceneWindow.h"
#include "testkit/ManualClock.h"

namespace corvane {
namespace {

class CountingWindow : public SceneWindow {
  public:
    using SceneWindow::SceneWindow;
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        SceneWindow::paintEvent(event);
    }
};

// Hands `count` scene changes to the UI thread, one synchronous hand-off each.
class ChangingWorker : public WorkerThread {
  public:
    ChangingWorker(UiThread& ui, int count, std::function<void(int)> change)
        : WorkerThread(ui), count_(count), change_(std::move(change)) {}

  protected:
    void Execute() override {
        for (int n = 0; n < count_; ++n) {
            synchronize([this, n] { change_(n); });
        }
    }

  private:
    int count_;
    std::function<void(int)> change_;
};

// Runs the Qt event loop until the condition holds or two seconds passed.
bool serveEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

// Runs the Qt event loop for a while, for what must not happen in it.
void serveEventsFor(int milliseconds) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

TEST(SceneWindowPacing, BurstOfHandOffsRepaintsOncePerRefreshInterval) {
    int argc = 1;
    char name[] = "scene_window_pacing";
    char* argv[] = {name};
    QApplication app(argc, argv);
    QtUiThread ui;
    testkit::ManualClock clock;
    Scene scene(clock);
    Control& label = scene.add("LABEL", ControlKind::Label, Rect{10, 10, 200, 20});
    CountingWindow window(scene, "pacing", false);
    window.show();
    ASSERT_TRUE(serveEventsUntil([&] { return window.paints > 0; }));
    serveEventsFor(50);
    const int paintsBefore = window.paints;

    int paintsInsideHandOffs = 0;
    auto worker = std::make_shared<ChangingWorker>(ui, 2000, [&](int n) {
        const int paints = window.paints;
        label.text = std::to_string(n);
        scene.changed();
        paintsInsideHandOffs += window.paints - paints;
    });
    worker->resume();
    ASSERT_TRUE(serveEventsUntil([&] { return worker->finished(); }));

    // The clock has not moved since the last repaint: the whole burst is still owed.
    serveEventsFor(60);
    EXPECT_EQ(window.paints, paintsBefore);
    EXPECT_EQ(paintsInsideHandOffs, 0);

    clock.advance(1.0 / 30);
    EXPECT_TRUE(serveEventsUntil([&] { return window.paints == paintsBefore + 1; }));
    serveEventsFor(60);
    EXPECT_EQ(window.paints, paintsBefore + 1);
}

}  // namespace
}  // namespace corvane
