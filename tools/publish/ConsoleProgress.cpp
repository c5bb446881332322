/*
 * Prints publish progress to a stdio stream in one of two ways, chosen once in the constructor by
 * asking whether the stream is a terminal. The redrawn progress line ends without a line break, so
 * compressing() and stage() share lineOpen_ to know when one is still owed.
 */
#include "publish/ConsoleProgress.h"

#include <unistd.h>

#include <cinttypes>

namespace corvane {

std::string byteText(double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // Stops at TiB, the last unit, however large the number. 1536 is divided once and prints as
    // "1.5 KiB"; 12 is not divided and prints without a decimal.
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

ConsoleProgress::ConsoleProgress(std::FILE* out) : out_(out), terminal_(::isatty(fileno(out))) {}

void ConsoleProgress::stage(const std::string& line) {
    // Ends the redrawn line first, or the stage text would be appended to it.
    if (lineOpen_) {
        std::fputc('\n', out_);
        lineOpen_ = false;
    }
    std::fprintf(out_, "corvane-publish: %s\n", line.c_str());
    std::fflush(out_);
}

void ConsoleProgress::compressing(std::size_t filesDone, std::size_t files, std::uint64_t bytesDone,
                                  std::uint64_t bytes,
                                  std::chrono::steady_clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (!terminal_) {
        // In a log the calls made while files are still outstanding print nothing.
        if (filesDone == files) {
            std::fprintf(out_, "corvane-publish: compressed %zu files (%s) in %.1f s\n", files,
                         byteText(static_cast<double>(bytes)).c_str(), seconds);
        }
        return;
    }
    // Both divisions are guarded: before time has passed or bytes are done, rate and time left
    // show as 0.
    const double rate = seconds > 0 ? static_cast<double>(bytesDone) / seconds : 0;
    const double left = rate > 0 ? static_cast<double>(bytes - bytesDone) / rate : 0;
    std::fprintf(out_, "\r\033[Kfiles %zu/%zu  %s/%s  %s/s  %d:%02d left", filesDone, files,
                 byteText(static_cast<double>(bytesDone)).c_str(),
                 byteText(static_cast<double>(bytes)).c_str(), byteText(rate).c_str(),
                 static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    std::fflush(out_);
    lineOpen_ = true;
}

}  // namespace corvane
