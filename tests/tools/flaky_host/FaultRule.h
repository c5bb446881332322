#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::flakyhost {

enum class FaultKind {
    Cut,          // an orderly close (FIN) after `afterBytes` body bytes
    Reset,        // a reset (RST) after `afterBytes` body bytes
    Stall,        // nothing more for `stallFor` (or until the client goes away)
    Unavailable,  // the relay itself answers 503 with Retry-After; upstream never sees it
};

// One fault the relay injects into responses. A rule applies to requests whose target starts
// with `pathPrefix`; `times` bounds how often it fires (a cut that a short response never
// reaches does not count).
struct FaultRule {
    FaultKind kind = FaultKind::Cut;
    // Response body bytes that pass before the fault (the head always passes).
    std::uint64_t afterBytes = 0;
    std::optional<std::uint64_t> times{};
    std::string pathPrefix{};
    // For Stall: how long; none stalls until the client goes away.
    std::optional<std::chrono::milliseconds> stallFor{};
    // For Unavailable: the Retry-After header's value in seconds.
    int retryAfterSeconds = 1;

    bool operator==(const FaultRule&) const = default;
};

}  // namespace corvane::flakyhost
