/*
 * Sorts transfer failures by rethrowing the stored exception and looking at its type.
 * hostCannotServeNow is the base test, and retryDelay narrows it to what the same host may still
 * get right on a later try.
 */
#include "patch/RetryPolicy.h"

#include <algorithm>
#include <cmath>

#include "platform/Http.h"

namespace corvane {

std::optional<double> retryDelay(const std::exception_ptr& failure, int retry, double jitter) {
    // An empty failure ends here too, so the rethrow below has an exception to throw.
    if (retry < 1 || retry > kMostRetries || !hostCannotServeNow(failure)) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const HttpStatusError& status) {
        if (const std::optional<long> after = status.retryAfterSeconds()) {
            return std::min(static_cast<double>(*after), kLongestRetryWait);
        }
    } catch (const HttpTlsError&) {
        return std::nullopt;
    } catch (const HttpBodyTooLargeError&) {
        return std::nullopt;
    } catch (...) {
    }
    // Retry 3 has a base of 4 s, which the jitter spreads from 3.2 to 4.8 s.
    return std::ldexp(1.0, retry - 1) * (0.8 + 0.4 * std::clamp(jitter, 0.0, 1.0));
}

bool hostCannotServeNow(const std::exception_ptr& failure) {
    if (!failure) {
        return false;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const HttpStatusError& status) {
        return status.code() == 408 || status.code() == 429 || status.code() >= 500;
    } catch (const HttpTransferError&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool anotherHostMayServe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const HttpStatusError&) {
        return true;
    } catch (const HttpTransferError&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool hostUnreachable(const std::exception_ptr& failure) {
    if (!failure) {
        return false;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const HttpUnreachableError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace corvane
