#pragma once

#include <cstdint>

#include "patch/QueuedFile.h"

namespace corvane {

// What the update pipeline tells the window, in the order it happens. Each file's own texts
// come in the list's order (its download text, then its updating text); a file's total-bar step
// comes once its decode has ended, which may be after the next file's download text.
// Worker thread.
class UpdateSteps {
  public:
    virtual ~UpdateSteps() = default;

    // Read at the start of each file and inside the hand-off of its download text.
    virtual bool cancelRequested() const = 0;
    // The file's download text. False when the cancel came by the time it would be shown: the
    // text stays unshown and the file is never begun.
    virtual bool downloadBegins(const QueuedFile& file) = 0;
    // The file bar of the file's transfer: reset at its begin, its bytes, reset at its end.
    virtual void transferBegins(std::int64_t announced) = 0;
    virtual void transferProgress(std::int64_t countSoFar) = 0;
    // After transferBegins: the body continues `keptBytes` that an earlier attempt kept; the
    // announced size and the count are those of the rest.
    virtual void transferResumes(std::uint64_t /*keptBytes*/) {}
    virtual void transferEnds() = 0;
    // The file's updating text. `briefly`: its decode is expected to be over before anything
    // else is shown, so the text may go along with the next hand-off.
    virtual void updating(const QueuedFile& file, bool briefly) = 0;
    // Files whose decodes ended: one step of the total bar each.
    virtual void filesDone(int count) = 0;
    // The worker waits for the file's decode, which has read `read` of its archive's `size`
    // bytes (0: no count).
    virtual void unpacking(const QueuedFile& file, std::uint64_t read, std::uint64_t size) = 0;
    // The file's transfer failed and is tried again after `seconds`: tells so, and waits.
    // False when the cancel came meanwhile.
    virtual bool waitToRetry(const QueuedFile& file, int retry, int of, double seconds) = 0;
    // The pipeline waits for nothing more that it would show: what waits goes to the window.
    virtual void flush() = 0;
};

}  // namespace corvane
