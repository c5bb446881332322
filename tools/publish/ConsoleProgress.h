#pragma once

#include <cstdio>

#include "publish/Publish.h"

namespace corvane {

// Progress on the standard error stream: on a terminal one line redrawn in place (files,
// bytes, rate, time left); elsewhere, as in a log or a pipe, one line per stage.
class ConsoleProgress : public PublishProgress {
  public:
    explicit ConsoleProgress(std::FILE* out);

    void stage(const std::string& line) override;
    void compressing(std::size_t filesDone, std::size_t files, std::uint64_t bytesDone,
                     std::uint64_t bytes, std::chrono::steady_clock::duration elapsed) override;

  private:
    std::FILE* out_;
    bool terminal_;
    bool lineOpen_ = false;
};

// "1.5 GiB", "320.0 KiB", "12 B".
std::string byteText(double bytes);

}  // namespace corvane
