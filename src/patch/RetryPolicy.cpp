#include "patch/RetryPolicy.h"

#include <algorithm>
#include <cmath>

#include "platform/Http.h"

namespace corvane {

namespace {

bool triedAgain(int status) {
    return status == 408 || status == 429 || status >= 500;
}

}  // namespace

std::optional<double> retryDelay(const std::exception_ptr& failure, int retry, double jitter) {
    if (retry < 1 || retry > kMostRetries) {
        return std::nullopt;
    }
    const double backoff = std::ldexp(1.0, retry - 1) * (0.8 + 0.4 * std::clamp(jitter, 0.0, 1.0));
    try {
        std::rethrow_exception(failure);
    } catch (const HttpStatusError& status) {
        if (!triedAgain(status.code())) {
            return std::nullopt;
        }
        if (const std::optional<long> after = status.retryAfterSeconds()) {
            return std::min(static_cast<double>(*after), kLongestRetryWait);
        }
        return backoff;
    } catch (const HttpTlsError&) {
        return std::nullopt;
    } catch (const HttpBodyTooLargeError&) {
        return std::nullopt;
    } catch (const HttpTransferError&) {
        return backoff;
    } catch (...) {
        return std::nullopt;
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
