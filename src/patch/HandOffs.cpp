/*
 * Keeps cheap window updates in a queue and replays them ahead of the next step that run() sends
 * to the UI thread. Neighbouring byte counts or speed lines collapse into the latest one, while
 * steps of the total bar stay separate because they add up. Both flush methods end in run(), so
 * the queue is emptied and the pacer told in one place.
 */
#include "patch/HandOffs.h"

#include <utility>

#include "platform/ProgressBar.h"

namespace corvane {

HandOffs::HandOffs(PatchWindow& window, Synchronize synchronize, const Clock& clock,
                   double intervalSeconds)
    : window_(window), synchronize_(std::move(synchronize)), pacer_(clock, intervalSeconds) {}

void HandOffs::run(const std::function<void()>& step) {
    // The queue is moved out first, so a step that queues something new fills a fresh list instead
    // of changing the one being shown. The lambda may refer to these locals because `synchronize_`
    // waits for it.
    const std::vector<Waiting> waiting = std::exchange(waiting_, {});
    pacer_.shown();
    synchronize_([this, &waiting, &step] {
        show(waiting, window_);
        step();
    });
}

void HandOffs::flush() {
    if (!waiting_.empty()) {
        run([] {});
    }
}

void HandOffs::flushIfDue() {
    if (pacer_.due()) {
        flush();
    }
}

void HandOffs::discardTexts() {
    // The bar and speed steps stay queued in their order.
    std::erase_if(waiting_,
                  [](const Waiting& step) { return step.kind == Waiting::Kind::StatusText; });
}

void HandOffs::fileBarReset() {
    wait(Waiting{.kind = Waiting::Kind::FileBarReset});
}

void HandOffs::fileBarProgress(double read, double announced, const TransferProgress& progress) {
    Waiting step{.kind = Waiting::Kind::FileBarProgress,
                 .read = read,
                 .announced = announced,
                 .progress = progress};
    // Only the last value of a transfer's bytes is worth showing.
    if (!waiting_.empty() && waiting_.back().kind == Waiting::Kind::FileBarProgress) {
        waiting_.back() = std::move(step);
        pacer_.markChanged();
        return;
    }
    wait(std::move(step));
}

void HandOffs::speedLine(const TransferProgress& progress) {
    if (!waiting_.empty() && waiting_.back().kind == Waiting::Kind::SpeedLine) {
        waiting_.back().progress = progress;
        pacer_.markChanged();
        return;
    }
    wait(Waiting{.kind = Waiting::Kind::SpeedLine, .progress = progress});
}

void HandOffs::totalStep(double width) {
    // The width to add travels in the `read` field.
    wait(Waiting{.kind = Waiting::Kind::TotalStep, .read = width});
}

void HandOffs::statusText(std::string text) {
    wait(Waiting{.kind = Waiting::Kind::StatusText, .text = std::move(text)});
}

void HandOffs::wait(Waiting step) {
    waiting_.push_back(std::move(step));
    pacer_.markChanged();
}

void HandOffs::show(const std::vector<Waiting>& steps, PatchWindow& window) {
    for (const Waiting& step : steps) {
        switch (step.kind) {
            case Waiting::Kind::FileBarReset:
                window.setFileProgress(0);
                break;
            case Waiting::Kind::FileBarProgress:
                window.showTransferProgress(step.progress);
                // Without an announced size there is no share to draw, so the bar keeps its width
                // while the transfer line still changes.
                if (step.announced != 0) {
                    window.setFileProgress(fileBarWidth(step.read, step.announced));
                }
                break;
            case Waiting::Kind::SpeedLine:
                window.showTransferProgress(step.progress);
                break;
            case Waiting::Kind::TotalStep:
                // The width is read at the moment of showing, so several queued steps build on
                // each other. A bar exactly at full width still takes the step; one beyond it does
                // not.
                if (window.totalProgress() <= kFullBarWidth) {
                    window.setTotalProgress(window.totalProgress() + step.read);
                }
                break;
            case Waiting::Kind::StatusText:
                window.showStatusText(step.text);
                break;
        }
    }
}

}  // namespace corvane
