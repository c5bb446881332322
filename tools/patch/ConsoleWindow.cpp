#include "tools/patch/ConsoleWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/StatusMessages.h"
#include "patch/ProgressLine.h"
#include "settings/StoredSerials.h"
#include "settings/StoredSettings.h"
#include "tools/patch/ConsoleText.h"

namespace corvane {

namespace {

constexpr double kFullBar = 398;
constexpr double kRedrawSeconds = 0.1;
constexpr int kUpdated = 4;
constexpr int kCancelled = 6;
constexpr int kUpToDate = 7;

std::string jsonNumberOrNull(double value, bool known) {
    if (!known) {
        return "null";
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.0f", value);
    return text;
}

}  // namespace

ConsoleWindow::ConsoleWindow(std::ostream& out, ConsoleMode mode, const Clock& clock,
                             ConfigStore& store, ConsoleRun run)
    : out_(out), mode_(mode), clock_(clock), store_(store), run_(std::move(run)) {}

int ConsoleWindow::exitStatus(bool cancelRequested) const {
    if (shownMessage_ == kUpdated || shownMessage_ == kUpToDate) {
        return 0;
    }
    // A cancel that broke a list fetch ends the run on the error text; it was still a cancel.
    if (shownMessage_ == kCancelled || cancelRequested) {
        return 130;
    }
    return 1;
}

void ConsoleWindow::finish(int exitStatus) {
    if (mode_ == ConsoleMode::Json) {
        out_ << "{\"event\":\"end\",\"exit\":" << exitStatus;
        if (!failureCause_.empty()) {
            out_ << ",\"cause\":" << jsonString(failureCause_);
        }
        out_ << "}\n";
    } else {
        clearProgress();
    }
    out_.flush();
}

void ConsoleWindow::stampLastUpdate(int server, const std::string& stamp) {
    corvane::stampLastUpdate(store_, server, stamp);
}

std::vector<std::filesystem::path> ConsoleWindow::otherClientFolders() {
    const std::vector<std::string> folders = otherClientDirectories(store_, run_.server);
    return {folders.begin(), folders.end()};
}

std::uint64_t ConsoleWindow::highestAcceptedSerial(const std::string& name) {
    return StoredSerials(store_).highestAcceptedSerial(name);
}

void ConsoleWindow::acceptSerial(const std::string& name, std::uint64_t serial) {
    StoredSerials(store_).acceptSerial(name, serial);
}

// The worker shows its last text once more before the outcome; on a console that is a repeat.
void ConsoleWindow::showStatusText(const std::string& text) {
    if (text == lastStatus_) {
        return;
    }
    lastStatus_ = text;
    if (mode_ == ConsoleMode::Json) {
        out_ << "{\"event\":\"status\",\"text\":" << jsonString(text) << "}\n";
        out_.flush();
        return;
    }
    writeLine(text);
}

void ConsoleWindow::showStatusMessage() {
    const int id = messageId_.load();
    const std::optional<std::string> text = statusMessageText(id);
    if (!text) {
        return;
    }
    shownMessage_ = id;
    if (mode_ == ConsoleMode::Json) {
        out_ << "{\"event\":\"message\",\"id\":" << id << ",\"text\":" << jsonString(*text)
             << "}\n";
        out_.flush();
        return;
    }
    writeLine(*text);
}

void ConsoleWindow::setFileProgress(double width) {
    fileBar_ = width;
    if (mode_ == ConsoleMode::Json) {
        // A transfer's end: its last count reaches a script even between two events, and is
        // never told again under the next file's text.
        if (width == 0 && progress_.stage == TransferProgress::Stage::Downloading) {
            if (eventOwed_) {
                writeProgressEvent();
            }
            progress_ = TransferProgress{};
        }
        return;
    }
    drawProgress(width >= kFullBar);
}

void ConsoleWindow::setTotalProgress(double width) {
    const bool changed = width != totalBar_;
    totalBar_ = width;
    if (mode_ != ConsoleMode::Json) {
        drawProgress(width >= kFullBar);
        return;
    }
    // An event of its own: a progress event tells of one file's bytes, and a step of the total
    // bar may come once the next file's have begun.
    if (changed) {
        out_ << "{\"event\":\"total\",\"total\":" << totalFraction() << "}\n";
        out_.flush();
    }
}

std::string ConsoleWindow::totalFraction() const {
    char total[16];
    std::snprintf(total, sizeof(total), "%.3f", std::min(totalBar_ / kFullBar, 1.0));
    return total;
}

void ConsoleWindow::showTransferProgress(const TransferProgress& progress) {
    const bool stageChanged = progress.stage != progress_.stage;
    progress_ = progress;
    eventOwed_ = true;
    drawProgress(stageChanged);
}

void ConsoleWindow::writeLine(const std::string& text) {
    clearProgress();
    out_ << terminalSafe(text) << '\n';
    out_.flush();
    drawProgress(true);
}

// At most ten redraws a second: the worker reports every chunk of every transfer.
void ConsoleWindow::drawProgress(bool force) {
    if (mode_ == ConsoleMode::Lines) {
        return;
    }
    const double now = clock_.now();
    if (!force && lastDrawn_ >= 0 && now - lastDrawn_ < kRedrawSeconds) {
        return;
    }
    lastDrawn_ = now;
    if (mode_ == ConsoleMode::Json) {
        if (progress_.stage != TransferProgress::Stage::None) {
            writeProgressEvent();
        }
        return;
    }
    out_ << "\r\033[K" << progressText();
    out_.flush();
    progressShown_ = true;
}

void ConsoleWindow::writeProgressEvent() {
    const TransferProgress& p = progress_;
    eventOwed_ = false;
    // A decode that is waited for reports the same count more than once.
    if (p.stage == writtenStage_ && p.fileBytes == writtenBytes_ && p.fileSize == writtenSize_) {
        return;
    }
    writtenStage_ = p.stage;
    writtenBytes_ = p.fileBytes;
    writtenSize_ = p.fileSize;
    out_ << "{\"event\":\"progress\",\"stage\":\""
         << (p.stage == TransferProgress::Stage::Unpacking ? "unpack" : "download")
         << "\",\"file\":" << jsonString(p.fileName) << ",\"bytes\":" << p.fileBytes
         << ",\"size\":" << p.fileSize << ",\"done_bytes\":" << p.doneBytes << ",\"total_bytes\":"
         << jsonNumberOrNull(static_cast<double>(p.totalBytes), p.totalBytes > 0)
         << ",\"bytes_per_second\":" << jsonNumberOrNull(p.bytesPerSecond, p.bytesPerSecond > 0)
         << ",\"seconds_left\":" << jsonNumberOrNull(std::ceil(p.secondsLeft), p.secondsLeft >= 0)
         << ",\"total\":" << totalFraction() << "}\n";
    out_.flush();
}

void ConsoleWindow::clearProgress() {
    if (progressShown_) {
        out_ << "\r\033[K";
        progressShown_ = false;
    }
}

// "[ 42%] 1.2 of 3.4 MB · 850 KB/s · 2 s left"
std::string ConsoleWindow::progressText() const {
    char percent[16];
    std::snprintf(percent, sizeof(percent), "[%3.0f%%]",
                  std::floor(std::min(totalBar_ / kFullBar, 1.0) * 100 + 1e-6));
    const std::string line = progressLineText(run_.language, progress_);
    return line.empty() ? std::string(percent) : std::string(percent) + " " + line;
}

}  // namespace corvane
