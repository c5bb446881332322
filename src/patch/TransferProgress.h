#pragma once

#include <cstdint>
#include <string>

namespace corvane {

// What the speed line under the bars tells: the file being fetched or, once the fetches are
// over, the decode still running.
struct TransferProgress {
    enum class Stage {
        None,         // nothing to tell: the line is hidden
        Downloading,  // a file's body arrives
        Unpacking,    // the worker waits for a decode; `fileBytes` of `fileSize` archive bytes read
    };
    Stage stage = Stage::None;
    std::string fileName{};  // of the file downloading or decoding
    std::uint64_t fileBytes = 0;
    std::uint64_t fileSize = 0;  // 0: not announced
    // Network bytes of the run's file bodies so far, and of all of them when the run's sizes
    // are known (0: not, as with a list, which names no sizes).
    std::uint64_t doneBytes = 0;
    std::uint64_t totalBytes = 0;
    double bytesPerSecond = 0;  // of the last few seconds; 0 until there is a measure
    double secondsLeft =
        -1;  // of the whole run where its size is known, else of the file; <0: not known
};

}  // namespace corvane
