// The launcher benchmark's stopwatch: when a launcher's patch worker thread appears and when it
// ends, read from /proc every millisecond by a compiled loop. A shell loop that reads the same
// files costs the launcher a quarter of a core while it is timed.
#pragma once

#include <sys/types.h>

#include <string>

namespace corvane::bench {

// Moments on the realtime clock, as bash's EPOCHREALTIME reads it.
struct WorkerSpan {
    double started;
    double ended;
};

// Waits up to `startTimeoutSeconds` for a thread named `threadName` in process `launcher`, then
// until that thread has ended. Throws std::runtime_error when none appears or the process ends.
WorkerSpan watchWorker(pid_t launcher, const std::string& threadName, double startTimeoutSeconds);

}  // namespace corvane::bench
