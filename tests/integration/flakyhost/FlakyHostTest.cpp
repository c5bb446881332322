/*
 * Checks a relay that sits between a raw client and a TestServer and passes, delays, cuts, resets,
 * stalls or refuses responses by rule. A test starts the relay with its settings, sends requests
 * to the relay's port and compares the bytes and the way the connection ended with the bodies the
 * server holds. Counters on both sides tell what was passed on and what the relay answered itself.
 * The whole set runs once for each way of running the relay.
 */
#include "testkit/FlakyHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RawClient.h"
#include "testkit/Content.h"
#include "testkit/TestServer.h"

namespace corvane::testkit {
namespace {

using namespace std::chrono_literals;

// The relay in front of a TestServer, run each way the kit offers.
class FlakyHostTest : public ::testing::TestWithParam<FlakyHostRun> {
  protected:
    FlakyHostTest() {
        // The size is no multiple of 7000: 42 full pieces and one of 6000 bytes, so the byte
        // counts in the rules fall inside pieces.
        server_.route("/big", Reply{.body = big_, .chunkBytes = 7000});
        server_.route("/small", Reply{.body = small_});
    }

    std::unique_ptr<FlakyHost> start(FlakyHostSettings settings = {}) {
        // Overwrites any port given by the caller. The relay belongs to the test body and so is
        // gone before server_, which it forwards to.
        settings.upstreamPort = server_.port();
        return std::make_unique<FlakyHost>(settings, GetParam());
    }

    const std::string big_ = randomBytes(300'000, 7);
    const std::string small_ = patternBytes(4000);
    TestServer server_;
};

TEST_P(FlakyHostTest, PassesBytesUnchangedOnKeepAliveThroughDelayAndRateCap) {
    auto flaky = start();
    struct Link {
        std::chrono::milliseconds delay;
        std::uint64_t rate;
    };
    // A rate of 0 means no cap. One pass carries 604,000 body bytes, about 0.3 s at 2,000,000 B/s,
    // so the caps are low enough to matter and high enough to keep the test short.
    for (const Link link :
         {Link{0ms, 0}, Link{5ms, 0}, Link{0ms, 4'000'000}, Link{3ms, 2'000'000}}) {
        SCOPED_TRACE(testing::Message() << link.delay.count() << " ms, " << link.rate << " B/s");
        flaky->setDelay(link.delay);
        flaky->setRate(link.rate);
        RawClient client(flaky->port());
        for (const char* target : {"/big", "/small", "/big"}) {
            client.get(target);
            const RawResponse response = client.readResponse();
            EXPECT_EQ(response.head.rfind("HTTP/1.1 200", 0), 0u);
            // Compared as a truth value, so a mismatch does not print two bodies of 300,000 bytes.
            EXPECT_TRUE(response.body == (std::string(target) == "/big" ? big_ : small_));
        }
    }
    // Four clients with three requests each: 4 connections and 12 requests upstream show that the
    // relay keeps its upstream connection open between requests as well.
    EXPECT_EQ(server_.connectionCount(), 4u);
    EXPECT_EQ(server_.requests().size(), 12u);
    EXPECT_EQ(flaky->stats().requests, 12u);
    EXPECT_EQ(flaky->stats().faults, 0u);
}

TEST_P(FlakyHostTest, CutsMatchingResponsesAfterBodyBytesAsOftenAsAsked) {
    // The prefix "/bi" matches /big and not /small, and the rule may fire once.
    auto flaky = start(
        {.rules = {
             {.kind = FaultKind::Cut, .afterBytes = 100'000, .times = 1, .pathPrefix = "/bi"}}});
    {
        RawClient client(flaky->port());
        // Not under the prefix: the rule does not touch it, and the connection stays.
        client.get("/small");
        EXPECT_EQ(client.readResponse().body, small_);
        client.get("/big");
        const RawEnding ending = client.readToEnd();
        // A cut is an ordinary close, in contrast to the reset tested below.
        EXPECT_FALSE(ending.reset);
        EXPECT_TRUE(ending.body() == big_.substr(0, 100'000));
    }
    // The single firing is spent, so the same request now passes whole.
    RawClient again(flaky->port());
    again.get("/big");
    EXPECT_TRUE(again.readResponse().body == big_);
    EXPECT_EQ(flaky->stats().faults, 1u);
}

TEST_P(FlakyHostTest, ResetsAfterBodyBytes) {
    auto flaky = start({.rules = {{.kind = FaultKind::Reset, .afterBytes = 5000}}});
    RawClient client(flaky->port());
    client.get("/big");
    const RawEnding ending = client.readToEnd();
    EXPECT_TRUE(ending.reset);
    // The 5000 bytes before the reset must still reach the client.
    EXPECT_TRUE(ending.body() == big_.substr(0, 5000));
}

TEST_P(FlakyHostTest, CutRightAfterTheHeadAndOneThatTheBodyNeverReaches) {
    // The count covers body bytes alone, so 0 lets the complete head through and nothing after it.
    auto flaky = start({.rules = {{.kind = FaultKind::Cut, .afterBytes = 0, .times = 1}}});
    {
        RawClient client(flaky->port());
        client.get("/small");
        const RawEnding ending = client.readToEnd();
        EXPECT_EQ(ending.bytes.rfind("HTTP/1.1 200", 0), 0u);
        EXPECT_EQ(ending.body(), "");
    }
    // Beyond the body's end: the response passes whole and the firing is not used up.
    flaky->setRules({{.kind = FaultKind::Cut, .afterBytes = 4001, .times = 1}});
    RawClient client(flaky->port());
    client.get("/small");
    EXPECT_EQ(client.readResponse().body, small_);
    // /small has 4000 bytes and did not reach 4001, so the one firing is still there for /big,
    // which is cut at that point.
    client.get("/big");
    EXPECT_TRUE(client.readToEnd().body() == big_.substr(0, 4001));
    // One firing from each rule set: setting new rules does not clear the counters.
    EXPECT_EQ(flaky->stats().faults, 2u);
}

TEST_P(FlakyHostTest, Answers503WithRetryAfterForTheFirstRequestsWithoutAskingUpstream) {
    auto flaky =
        start({.rules = {{.kind = FaultKind::Unavailable, .times = 2, .retryAfterSeconds = 7}}});
    // One client for all three requests: the 503 answers must leave the connection open.
    RawClient client(flaky->port());
    for (int attempt = 0; attempt < 2; ++attempt) {
        client.get("/small");
        const RawResponse refused = client.readResponse();
        EXPECT_EQ(refused.head.rfind("HTTP/1.1 503 ", 0), 0u);
        EXPECT_NE(refused.head.find("\r\nRetry-After: 7\r\n"), std::string::npos);
        EXPECT_EQ(refused.body, "");
    }
    client.get("/small");
    EXPECT_EQ(client.readResponse().body, small_);
    // The relay counts 3 requests and the server sees 1, because the two refusals were answered
    // without it.
    ASSERT_EQ(server_.requests().size(), 1u);
    const RelayStats stats = flaky->stats();
    EXPECT_EQ(stats.connections, 1u);
    EXPECT_EQ(stats.requests, 3u);
    EXPECT_EQ(stats.faults, 2u);
}

// An opaque relay reads nothing of what it carries (a TLS stream would be no HTTP): the same
// bytes reach the host and come back, and no rule fires.
TEST_P(FlakyHostTest, OpaqueRelayCarriesTheBytesUnread) {
    auto flaky = start(
        {.delay = 2ms, .rules = {{.kind = FaultKind::Unavailable, .times = 2}}, .opaque = true});
    RawClient client(flaky->port());
    for (const char* target : {"/small", "/big"}) {
        client.get(target);
        EXPECT_TRUE(client.readResponse().body == (std::string(target) == "/big" ? big_ : small_));
    }
    EXPECT_EQ(server_.requests().size(), 2u);
    // Requests are not counted either, since an opaque relay does not recognise them.
    EXPECT_EQ(flaky->stats().requests, 0u);
    EXPECT_EQ(flaky->stats().faults, 0u);
}

TEST_P(FlakyHostTest, StallForAWhileThenTheWholeBody) {
    auto flaky = start({.rules = {{.kind = FaultKind::Stall,
                                   .afterBytes = 1000,
                                   .stallFor = std::chrono::milliseconds(20)}}});
    RawClient client(flaky->port());
    client.get("/big");
    // The stall holds back what follows the first 1000 bytes for 20 ms and loses none of it.
    EXPECT_TRUE(client.readResponse().body == big_);
    EXPECT_EQ(flaky->stats().faults, 1u);
}

TEST_P(FlakyHostTest, StallForGoodHoldsTheRestAndStillStopsCleanly) {
    // Without stallFor the rest is held indefinitely, so the client below reads an exact number of
    // bytes instead of waiting for an end.
    auto flaky = start({.rules = {{.kind = FaultKind::Stall, .afterBytes = 1000}}});
    RawClient client(flaky->port());
    client.get("/big");
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n";
    // The head is 43 bytes long, so 1043 bytes are due: the limit does not count the head.
    EXPECT_EQ(client.readBytes(head.size() + 1000), head + big_.substr(0, 1000));
    EXPECT_TRUE(client.staysQuiet(200ms));
    // Stopping has to succeed while a response is still being held.
    EXPECT_EQ(flaky->stop(), 0);
}

TEST_P(FlakyHostTest, RulesSwitchBetweenAttemptsThroughTheControlPort) {
    // No limit on the firings, so both fetches below are cut, until the rules are replaced.
    auto flaky = start({.rules = {{.kind = FaultKind::Cut, .afterBytes = 10}}});
    // Opens a new connection for each call, as a cut ends the one it hits, and gives the number of
    // body bytes received.
    const auto fetch = [&] {
        RawClient client(flaky->port());
        client.get("/big");
        return client.readToEnd().body().size();
    };
    EXPECT_EQ(fetch(), 10u);
    EXPECT_EQ(fetch(), 10u);
    flaky->setRules({});
    {
        RawClient client(flaky->port());
        client.get("/big");
        EXPECT_TRUE(client.readResponse().body == big_);
    }
    // Two faults in one command: the first request gets the 503, which is then used up, and the
    // next one reaches the cut after 20 bytes.
    EXPECT_EQ(flaky->control("rules --503 1 --retry-after 2 --cut-after 20"), "ok");
    {
        RawClient client(flaky->port());
        client.get("/big");
        EXPECT_EQ(client.readResponse().head.rfind("HTTP/1.1 503 ", 0), 0u);
    }
    EXPECT_EQ(fetch(), 20u);

    // A word in place of a number, options without a fault to go with, a missing value, one value
    // too many and an unknown command must each be answered with an error.
    for (const char* refused : {"rules --cut-after ten", "rules --times 2", "delay", "rate 1 2",
                                "rules --stall-ms 5", "jump"}) {
        EXPECT_EQ(flaky->control(refused).rfind("error: ", 0), 0u) << refused;
    }
}

TEST_P(FlakyHostTest, ServesHundredsOfConnectionsAtOnce) {
    auto flaky = start({.delay = 2ms});
    // Holds the clients open; the requests are all sent before the first response is read, so the
    // 300 connections exist side by side.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 300; ++i) {
        clients.push_back(std::make_unique<RawClient>(flaky->port()));
        clients.back()->get("/small");
    }
    for (auto& client : clients) {
        EXPECT_EQ(client->readResponse().body, small_);
    }
    EXPECT_EQ(flaky->stats().connections, 300u);
}

TEST_P(FlakyHostTest, AHostThatIsDownClosesEveryConnection) {
    // The port of a server that has already been destroyed, so nothing should be listening there.
    int downPort;
    {
        TestServer gone;
        downPort = gone.port();
    }
    // Built directly, because start() would put the live server's port in place of this one.
    FlakyHost flaky({.upstreamPort = downPort}, GetParam());
    RawClient client(flaky.port());
    client.get("/small");
    // The client is accepted and then closed without a byte; the relay does not make up an error
    // response.
    EXPECT_EQ(client.readToEnd().bytes, "");
}

INSTANTIATE_TEST_SUITE_P(Runs, FlakyHostTest,
                         ::testing::Values(FlakyHostRun::InProcess, FlakyHostRun::ChildProcess),
                         [](const auto& info) {
                             return info.param == FlakyHostRun::InProcess ? "InProcess"
                                                                          : "ChildProcess";
                         });

}  // namespace
}  // namespace corvane::testkit
