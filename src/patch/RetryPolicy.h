#pragma once

#include <exception>
#include <optional>

namespace corvane {

// A file's transfer is tried again this many times at most after its first try.
inline constexpr int kMostRetries = 5;
// A host's Retry-After is honoured up to this long.
inline constexpr double kLongestRetryWait = 60;

// How long to wait before try `retry` (1 for the first retry) of a transfer that failed with
// `failure`, or nothing when it is not tried again: the tries are used up, or trying again
// changes nothing (403, 404, 410 and any other 4xx but 408 and 429, a refused certificate, a body
// over its cap, anything that is no transfer failure). A time-out, a broken connection, a stall,
// 408, 429 and 5xx are tried again after 1, 2, 4, 8, 16 s, each spread by `jitter` (0 to 1) over
// ±20% so that many players do not come back at once, or after the host's Retry-After.
std::optional<double> retryDelay(const std::exception_ptr& failure, int retry, double jitter);

// Whether the host is down or says it cannot serve now, so that the next host may: it could not
// be reached, broke off, refused its certificate, sent too much, or answered 408, 429 or 5xx.
// Of these, only a refused certificate and a body over its cap come the same again from it.
bool hostCannotServeNow(const std::exception_ptr& failure);

// Whether another host may serve what this failure kept from one, once its tries are over: it
// could not be reached, broke off, refused its certificate, sent too much, or answered with any
// error status.
bool anotherHostMayServe(const std::exception_ptr& failure);

// Whether the failure says the host cannot be reached at all: where another host serves the
// same files, trying this one again only keeps the player waiting.
bool hostUnreachable(const std::exception_ptr& failure);

}  // namespace corvane
