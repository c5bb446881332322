/*
 * Pins down two separate decisions taken from a caught failure: retryDelay says how long to wait
 * before asking the same host again, or nullopt to give up, and hostCannotServeNow says whether
 * another host should be asked. Both take the failure as an exception_ptr, so one table can mix
 * exception types. The two can disagree on the same failure.
 */
#include "patch/RetryPolicy.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "patch/DiskFloor.h"
#include "platform/Http.h"

namespace corvane {
namespace {

struct PolicyCase {
    const char* name;
    std::exception_ptr failure;
    int retry;
    double jitter;
    std::optional<double> delay;
};

class RetryPolicyTest : public testing::TestWithParam<PolicyCase> {};

TEST_P(RetryPolicyTest, WaitsWhereTryingAgainMayHelp) {
    const std::optional<double> delay =
        retryDelay(GetParam().failure, GetParam().retry, GetParam().jitter);
    // This has to be an ASSERT: it leaves the test when only one side holds a delay, so the
    // expected value is not dereferenced while empty.
    ASSERT_EQ(delay.has_value(), GetParam().delay.has_value());
    if (delay) {
        EXPECT_NEAR(*delay, *GetParam().delay, 1e-9);
    }
}

std::exception_ptr status(int code, std::optional<long> after = std::nullopt) {
    return std::make_exception_ptr(HttpStatusError(code, "x", after));
}

// The wait is 2^(retry-1) seconds, scaled by 0.8 at jitter 0, by 1 at 0.5 and by 1.2 at 1: retry 5
// with jitter 1 gives 16 * 1.2 = 19.2. A Retry-After value replaces that wait, so retry 3 waits 12
// seconds rather than 4, and 600 is cut to 60.
INSTANTIATE_TEST_SUITE_P(
    Failures, RetryPolicyTest,
    testing::Values(
        PolicyCase{"FirstRetryAfterASecond", status(503), 1, 0.5, 1.0},
        PolicyCase{"DoublesEachTime", status(502), 4, 0.5, 8.0},
        PolicyCase{"JitterSpreadsDown", status(500), 2, 0, 1.6},
        PolicyCase{"JitterSpreadsUp", status(500), 5, 1, 19.2},
        PolicyCase{"SixthTryIsNotMade", status(503), 6, 0.5, std::nullopt},
        PolicyCase{"RequestTimeout", status(408), 1, 0.5, 1.0},
        PolicyCase{"TooManyRequestsWithRetryAfter", status(429, 12), 3, 0.5, 12.0},
        PolicyCase{"RetryAfterCappedAtAMinute", status(503, 600), 1, 0.5, 60.0},
        PolicyCase{"Forbidden", status(403), 1, 0.5, std::nullopt},
        PolicyCase{"NotFound", status(404), 1, 0.5, std::nullopt},
        PolicyCase{"Gone", status(410), 1, 0.5, std::nullopt},
        PolicyCase{"BrokenConnection",
                   std::make_exception_ptr(HttpTransferError("connection broken")), 2, 0.5, 2.0},
        PolicyCase{"RefusedCertificate", std::make_exception_ptr(HttpTlsError("certificate")), 1,
                   0.5, std::nullopt},
        PolicyCase{"BodyOverItsCap", std::make_exception_ptr(HttpBodyTooLargeError("cap")), 1, 0.5,
                   std::nullopt},
        PolicyCase{"FullDisk", std::make_exception_ptr(DiskFloorError("floor")), 1, 0.5,
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The mirrors of a run: which failures send the request on to the next host.
TEST(HostCannotServeNowTest, NextHostIsAskedUnlessThisOneAnswered) {
    for (const int code : {408, 429, 500, 503}) {
        EXPECT_TRUE(hostCannotServeNow(status(code))) << code;
    }
    for (const int code : {301, 403, 404, 410}) {
        EXPECT_FALSE(hostCannotServeNow(status(code))) << code;
    }
    EXPECT_TRUE(hostCannotServeNow(std::make_exception_ptr(HttpUnreachableError("refused"))));
    EXPECT_TRUE(hostCannotServeNow(std::make_exception_ptr(HttpTransferError("broken"))));
    // A refused certificate or an oversized body gets no retry on the same host in the table
    // above, yet it does move the request to the next one.
    EXPECT_TRUE(hostCannotServeNow(std::make_exception_ptr(HttpTlsError("certificate"))));
    EXPECT_TRUE(hostCannotServeNow(std::make_exception_ptr(HttpBodyTooLargeError("cap"))));
    // A full disk is a local condition that another host would not change.
    EXPECT_FALSE(hostCannotServeNow(std::make_exception_ptr(DiskFloorError("floor"))));
    EXPECT_FALSE(hostCannotServeNow(nullptr));
}

}  // namespace
}  // namespace corvane
