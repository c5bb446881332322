#pragma once

#include <vector>

#include "patch/PatchWindow.h"
#include "platform/FramePacer.h"

namespace corvane {

// The file bar's steps of a patch run on their way to the window. A step waits until a pacer
// interval has passed since the bar was last handed off, or until the next hand-off of any
// other step, which takes the waiting ones along first. So the window still sees every reset
// and the last value of every transfer, in order, while a run of many small transfers makes no
// hand-offs of its own for them beyond about one an interval.
// Worker thread; show() runs inside a hand-off.
class FileBarSteps {
  public:
    struct Step {
        bool reset;
        double read;       // bytes of the response read so far
        double announced;  // its announced size; 0: none announced
    };

    FileBarSteps(const Clock& clock, double intervalSeconds);

    // FileProgress width 0.
    void reset();
    // The transfer's bytes so far; replaces a waiting value of the same transfer.
    void progress(double read, double announced);
    // Whether the waiting steps may be handed off on their own now.
    bool due() const { return pacer_.due(); }
    // The waiting steps in order, which count as shown from now on.
    std::vector<Step> take();

    // UI thread.
    static void show(const std::vector<Step>& steps, PatchWindow& window);

  private:
    FramePacer pacer_;
    std::vector<Step> waiting_;
};

}  // namespace corvane
