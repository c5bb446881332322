#include "tools/patch/ConsoleWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/StatusMessages.h"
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

std::string byteText(double bytes) {
    const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof(text), unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

std::string durationText(double seconds) {
    const long whole = std::lround(seconds);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof(text), "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof(text), "%ld:%02ld", whole / 60, whole % 60);
    }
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
        out_ << "{\"event\":\"end\",\"exit\":" << exitStatus << "}\n";
    } else {
        clearProgress();
    }
    out_.flush();
}

void ConsoleWindow::stampLastUpdate(int server, const std::string& stamp) {
    corvane::stampLastUpdate(store_, server, stamp);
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
    if (width == 0) {
        bytesRead_ = 0;
        bytesAnnounced_ = 0;
    }
    drawProgress(width >= kFullBar);
}

void ConsoleWindow::setTotalProgress(double width) {
    totalBar_ = width;
    drawProgress(width >= kFullBar);
}

void ConsoleWindow::showTransferBytes(double read, double announced) {
    if (read < bytesRead_ || bytesRead_ == 0) {
        transferStart_ = clock_.now();
    }
    bytesRead_ = read;
    bytesAnnounced_ = announced;
    drawProgress(false);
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
        if (!force && bytesRead_ > 0) {
            char total[16];
            std::snprintf(total, sizeof(total), "%.3f", std::min(totalBar_ / kFullBar, 1.0));
            out_ << "{\"event\":\"progress\",\"bytes\":" << std::llround(bytesRead_)
                 << ",\"size\":" << std::llround(bytesAnnounced_) << ",\"total\":" << total
                 << "}\n";
            out_.flush();
        }
        return;
    }
    out_ << "\r\033[K" << progressText();
    out_.flush();
    progressShown_ = true;
}

void ConsoleWindow::clearProgress() {
    if (progressShown_) {
        out_ << "\r\033[K";
        progressShown_ = false;
    }
}

// "[ 42%] 1.2 MiB / 3.4 MiB  850.0 KiB/s  0:03 left"
std::string ConsoleWindow::progressText() const {
    char percent[16];
    std::snprintf(percent, sizeof(percent), "[%3.0f%%]",
                  std::floor(std::min(totalBar_ / kFullBar, 1.0) * 100 + 1e-6));
    std::string text = percent;
    if (bytesRead_ <= 0) {
        return text;
    }
    text += " " + byteText(bytesRead_);
    if (bytesAnnounced_ > 0) {
        text += " / " + byteText(bytesAnnounced_);
    }
    const double elapsed = clock_.now() - transferStart_;
    if (elapsed > 0) {
        const double rate = bytesRead_ / elapsed;
        text += "  " + byteText(rate) + "/s";
        if (bytesAnnounced_ > bytesRead_ && rate > 0) {
            text += "  " + durationText((bytesAnnounced_ - bytesRead_) / rate) + " left";
        }
    }
    return text;
}

}  // namespace corvane
