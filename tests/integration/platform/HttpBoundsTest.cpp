#include "platform/Http.h"
#include "testkit/ManualClock.h"
#include "testkit/TestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testkit::ManualClock;
using testkit::Reply;
using testkit::TestServer;

// The message of the transfer error that `request` ends with.
template <typename Request>
std::string transferFailure(Request request) {
    try {
        request();
    } catch (const HttpTransferError& error) {
        return error.what();
    }
    return "no failure";
}

// A body that never ends stops at the cap: the sink never holds more than the cap.
TEST(HttpBounds, EndlessBodyEndsAtTheCap) {
    TestServer server;
    server.route("/endless", Reply{.endless = true});
    Http http;
    http.setMaxBodyBytes(256 * 1024);
    std::size_t delivered = 0;
    EXPECT_THROW(
        http.get(server.url("/endless"), [&](const char*, std::size_t size) { delivered += size; }),
        HttpBodyTooLargeError);
    EXPECT_LE(delivered, 256u * 1024u);
}

struct PaceCase {
    std::string name;
    double secondsPerByte;  // moved on the client's clock before each byte the server sends
    bool stalls;
};

class HttpStallRule : public testing::TestWithParam<PaceCase> {};

// Fewer than 60 bytes in any 60 s is a stall, however regularly single bytes come; the read
// time-out between bytes alone never sees it.
TEST_P(HttpStallRule, SlowerThanOneBytePerSecondOverTheWindowStalls) {
    ManualClock clock;
    TestServer server;
    const double pace = GetParam().secondsPerByte;
    server.route("/slow", Reply{.body = std::string(200, 'b'),
                                .trickleGap = 1ms,
                                .onTrickle = [&](std::size_t) { clock.advance(pace); }});
    Http http;
    http.setClock(clock);
    http.setReadTimeoutMs(30000);
    http.setStallRule(60, 60000);
    if (GetParam().stalls) {
        EXPECT_THAT(transferFailure([&] { http.getText(server.url("/slow")); }),
                    testing::HasSubstr("stalled"));
    } else {
        EXPECT_EQ(http.getText(server.url("/slow")), std::string(200, 'b'));
    }
}

INSTANTIATE_TEST_SUITE_P(Paces, HttpStallRule,
                         testing::Values(PaceCase{"OneByteEveryTenSeconds", 10, true},
                                         PaceCase{"TwoBytesPerSecondGoesOn", 0.5, false}),
                         [](const auto& info) { return info.param.name; });

// Bytes that keep coming still end at the deadline of the whole request.
TEST(HttpBounds, TrickleEndsAtTheDeadline) {
    ManualClock clock;
    TestServer server;
    server.route("/slow", Reply{.body = std::string(100, 'b'),
                                .trickleGap = 1ms,
                                .onTrickle = [&](std::size_t) { clock.advance(1); }});
    Http http;
    http.setClock(clock);
    http.setDeadlineMs(10000);
    std::size_t delivered = 0;
    EXPECT_THAT(transferFailure([&] {
                    http.get(server.url("/slow"),
                             [&](const char*, std::size_t size) { delivered += size; });
                }),
                testing::HasSubstr("not done within 10000 ms"));
    EXPECT_LT(delivered, 100u);
}

TEST(HttpBounds, ReplyThatIsNotHttpFailsTheRequest) {
    TestServer server;
    server.route("/x", Reply{.raw = std::string("SSH-2.0-OpenSSH\r\n\x01\x02garbage", 26)});
    Http http;
    EXPECT_THROW(http.getText(server.url("/x")), HttpTransferError);
}

}  // namespace
}  // namespace corvane
