/*
 * Resets and byte counts gather in one waiting list, which take() empties and show() replays on
 * the window. A reset entry is what separates two transfers, so reset() has to come between them.
 */
#include "patch/FileBarSteps.h"

#include <utility>

#include "platform/ProgressBar.h"

namespace corvane {

FileBarSteps::FileBarSteps(const Clock& clock, double intervalSeconds)
    : pacer_(clock, intervalSeconds) {}

void FileBarSteps::reset() {
    waiting_.push_back(Step{.reset = true, .read = 0, .announced = 0});
    pacer_.markChanged();
}

void FileBarSteps::progress(double read, double announced) {
    // Reset, 10 of 100, 60 of 100, reset, 5 of 50 leaves four steps: the 60 replaces the 10, but
    // the 5 cannot replace the 60.
    if (!waiting_.empty() && !waiting_.back().reset) {
        waiting_.back() = Step{.reset = false, .read = read, .announced = announced};
    } else {
        waiting_.push_back(Step{.reset = false, .read = read, .announced = announced});
    }
    pacer_.markChanged();
}

std::vector<FileBarSteps::Step> FileBarSteps::take() {
    // An empty take shows nothing, so it must not restart the interval.
    if (!waiting_.empty()) {
        pacer_.shown();
    }
    return std::exchange(waiting_, {});
}

void FileBarSteps::show(const std::vector<Step>& steps, PatchWindow& window) {
    for (const Step& step : steps) {
        if (step.reset) {
            window.setFileProgress(0);
            continue;
        }
        window.showTransferBytes(step.read, step.announced);
        if (step.announced != 0) {
            window.setFileProgress(fileBarWidth(step.read, step.announced));
        }
    }
}

}  // namespace corvane
