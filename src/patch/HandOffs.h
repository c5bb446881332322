#pragma once

#include <functional>
#include <string>
#include <vector>

#include "patch/PatchWindow.h"
#include "patch/TransferProgress.h"
#include "platform/Clock.h"
#include "platform/FramePacer.h"

namespace corvane {

// The patch worker's one door to the window thread. Every step reaches the window through it,
// in the order the worker took it: what is cheap to show late (the file bar, the speed line,
// a step of the total bar, an updating text that tells of a decode over in moments) waits here
// and goes along with the next hand-off; the waiting steps get a hand-off of their own when an
// interval has passed since the last one. So the window sees every reset, every text and the
// last value of every transfer in order, at most about 60 times a second, however fast the
// bytes and small files come, and at least as often as bytes arrive on a slow link.
// Worker thread; the steps run on the UI thread inside a hand-off.
class HandOffs {
  public:
    // Runs a step on the UI thread and waits for it.
    using Synchronize = std::function<void(const std::function<void()>& step)>;

    HandOffs(PatchWindow& window, Synchronize synchronize, const Clock& clock,
             double intervalSeconds);

    // The step, after everything that waits.
    void run(const std::function<void()>& step);
    // Hands off what waits, when anything does.
    void flush();
    // Hands off what waits when an interval has passed since the last hand-off.
    void flushIfDue();
    // The texts that wait are never shown: they tell of files after the one that ended the run.
    void discardTexts();

    // Steps that wait for the next hand-off.
    void fileBarReset();
    void fileBarProgress(double read, double announced, const TransferProgress& progress);
    void speedLine(const TransferProgress& progress);
    void totalStep(double width);
    void statusText(std::string text);

  private:
    struct Waiting {
        enum class Kind { FileBarReset, FileBarProgress, SpeedLine, TotalStep, StatusText };
        Kind kind;
        double read = 0;
        double announced = 0;
        TransferProgress progress{};
        std::string text{};
    };
    void wait(Waiting step);
    // UI thread.
    static void show(const std::vector<Waiting>& steps, PatchWindow& window);

    PatchWindow& window_;
    Synchronize synchronize_;
    FramePacer pacer_;
    std::vector<Waiting> waiting_;
};

}  // namespace corvane
