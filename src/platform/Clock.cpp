/*
 * Reads std::chrono::steady_clock as seconds in a double and shares one stateless instance,
 * created on first use.
 */
#include "platform/Clock.h"

#include <chrono>

namespace corvane {

double SteadyClock::now() const {
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const Clock& steadyClock() {
    static const SteadyClock clock;
    return clock;
}

}  // namespace corvane
