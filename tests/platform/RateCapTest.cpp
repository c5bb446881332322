#include "platform/NetworkOptions.h"
#include "platform/RateCap.h"
#include "testkit/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using testkit::ManualClock;

// Readers that take whatever the cap lets through, in reads of `readBytes`, for `seconds` of
// the clock: each round every reader reads once while the cap holds bytes, then the clock
// moves on by the cap's wait (or by a little when a reader's data was late).
std::uint64_t readFor(RateCap& cap, ManualClock& clock, int readers, std::uint64_t readBytes,
                      double seconds) {
    const double end = clock.now() + seconds;
    std::uint64_t total = 0;
    while (clock.now() < end) {
        for (int reader = 0; reader < readers; ++reader) {
            if (cap.secondsToWait() == 0) {
                cap.take(readBytes);
                total += readBytes;
            }
        }
        const double wait = cap.secondsToWait();
        clock.advance(wait > 0 ? wait : 0.001);
    }
    return total;
}

TEST(RateCap, HoldsTheRateWithinTenPercentOverThirtySecondsForOneOrManyConnections) {
    struct Case {
        std::uint64_t rate;
        int readers;
        std::uint64_t readBytes;
    };
    const std::vector<Case> cases = {
        {256 * 1024, 1, 32 * 1024},           {256 * 1024, 8, 32 * 1024},
        {1024 * 1024, 4, 16 * 1024},          {50ULL * 1024 * 1024, 8, 256 * 1024},
        {50ULL * 1024 * 1024, 1, 256 * 1024},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        RateCap cap(c.rate, clock);
        const double seconds = 30;
        const double measured =
            static_cast<double>(readFor(cap, clock, c.readers, c.readBytes, seconds)) / seconds;
        EXPECT_NEAR(measured / static_cast<double>(c.rate), 1.0, 0.1)
            << c.rate << " B/s over " << c.readers << " readers";
        // Never above what the bucket and the last read of each reader allow.
        EXPECT_LE(measured * seconds, cap.burstBytes() + static_cast<double>(c.rate) * seconds +
                                          static_cast<double>(c.readers * c.readBytes));
    }
}

TEST(RateCap, ADebtIsWaitedOffAtTheCapsRateAndAnIdleBucketHoldsOneBurst) {
    ManualClock clock;
    RateCap cap(100 * 1024, clock);
    EXPECT_EQ(cap.secondsToWait(), 0);
    cap.take(static_cast<std::uint64_t>(cap.burstBytes()) + 50 * 1024);
    EXPECT_NEAR(cap.secondsToWait(), 0.5, 1e-9);
    clock.advance(0.25);
    EXPECT_NEAR(cap.secondsToWait(), 0.25, 1e-9);
    clock.advance(0.25);
    EXPECT_EQ(cap.secondsToWait(), 0);
    // A long pause saves no more than one burst.
    clock.advance(3600);
    cap.take(static_cast<std::uint64_t>(cap.burstBytes()) + 1024);
    EXPECT_NEAR(cap.secondsToWait(), 0.01, 1e-9);
}

TEST(RateCap, ARateOfZeroIsNoCap) {
    ManualClock clock;
    EXPECT_THROW(RateCap(0, clock), std::invalid_argument);
}

TEST(NetworkOptions, RateLimitsAsThePlayerWritesThem) {
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"0", 0},
        {"500K", 500 * 1024},
        {"500k", 500 * 1024},
        {"2M", 2 * 1024 * 1024},
        {"1.5MB", 1572864},
        {" 1G ", 1024ULL * 1024 * 1024},
        {"65536", 65536},
        {"10KB", 10240},
        {"", std::nullopt},
        {"fast", std::nullopt},
        {"-1M", std::nullopt},
        {"2 M", std::nullopt},
        {"2MBs", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0.1", std::nullopt},
        {"99999999999999T", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(parseRateLimit(text), bytes) << text;
    }
    for (std::uint64_t rate : {0ULL, 1000ULL, 1536ULL * 1024, 2ULL * 1024 * 1024, 1ULL << 30}) {
        EXPECT_EQ(parseRateLimit(rateLimitText(rate)), rate) << rateLimitText(rate);
    }
    EXPECT_EQ(rateLimitText(2 * 1024 * 1024), "2M");
    EXPECT_EQ(rateLimitText(1536 * 1024), "1536K");
}

TEST(NetworkOptions, ProxyAddressesOfTheFourSchemesOnly) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", ""},
        {"  ", ""},
        {"http://proxy.example:3128", "http://proxy.example:3128"},
        {"HTTPS://proxy.example/", "https://proxy.example"},
        {"socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080"},
        {"socks5h://[::1]:1080", "socks5h://[::1]:1080"},
        {"proxy.example:3128", std::nullopt},
        {"ftp://proxy.example", std::nullopt},
        {"socks4://proxy.example", std::nullopt},
        {"http://", std::nullopt},
        {"http://proxy.example:0", std::nullopt},
        {"http://proxy.example:70000", std::nullopt},
        {"http://proxy.example/path", std::nullopt},
        {"http://proxy example", std::nullopt},
        {"http://user:secret@proxy.example", std::nullopt},
    };
    for (const auto& [text, proxy] : cases) {
        EXPECT_EQ(parseProxyUrl(text, false), proxy) << text;
    }
    EXPECT_EQ(parseProxyUrl("http://user:secret@proxy.example:8080", true),
              "http://user:secret@proxy.example:8080");
    EXPECT_EQ(proxyWithoutCredentials("http://user:secret@proxy.example:8080"),
              "http://proxy.example:8080");
    EXPECT_EQ(proxyWithoutCredentials("socks5://proxy.example"), "socks5://proxy.example");
}

}  // namespace
}  // namespace corvane
