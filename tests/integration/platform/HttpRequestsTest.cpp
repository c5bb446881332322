/*
 * Runs several requests at once through HttpRequests and checks that each keeps its own body,
 * events and failure. Each request reports to a Recorded handler; runAll() starts requests while
 * there is room, then calls wait() and copies each finished request's failure into its handler,
 * where the tests inspect it. Bodies differ in length and letter so that a mix-up between requests
 * shows. The last test cuts off stalled requests from a second thread.
 */
#include "platform/HttpRequests.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "testkit/TestServer.h"

namespace corvane {
namespace {

using testkit::Reply;
using testkit::TestServer;

// One request's events as they came.
struct Recorded : HttpRequestEvents {
    void begin(const HttpReplyHead& head) override {
        ++begins;
        status = head.status;
    }
    void data(const char* data, std::size_t size) override {
        body.append(data, size);
        // Zero turns the throw off. The bytes are appended first, so body still holds the piece
        // that was refused.
        if (throwAt != 0 && body.size() >= throwAt) {
            throw std::runtime_error("handler refused");
        }
    }
    void work(std::int64_t countSoFar) override { count = countSoFar; }
    void end() override { ++ends; }

    int begins = 0;
    int ends = 0;
    int status = 0;
    std::int64_t count = 0;
    std::string body;
    std::size_t throwAt = 0;
    // Stays null when the request succeeds, which is what the EXPECT_FALSE checks rely on.
    std::exception_ptr failure;
    bool over = false;
};

// Request 0 gets 1000 times 'a' and request 1 gets 1097 times 'b'. Letters repeat after 26, but
// lengths do not: request 27 is 'b' again with 3619 bytes.
std::string bodyOf(int n) {
    return std::string(1000 + static_cast<std::size_t>(n) * 97, static_cast<char>('a' + n % 26));
}

// Starts every request, keeping at most mostInFlight() in flight, and waits until all are over.
void runAll(HttpRequests& requests, std::vector<std::pair<std::string, Recorded*>> all) {
    std::size_t next = 0;
    std::size_t over = 0;
    while (over < all.size()) {
        // Refilled before each wait, so a slot freed by a finished request is taken by the next
        // one. When all are started, the loop only waits.
        while (next < all.size() && requests.inFlight() < requests.mostInFlight()) {
            requests.start(all[next].first, *all[next].second);
            ++next;
        }
        for (const HttpRequests::Finished& finished : requests.wait()) {
            // The cast holds because this function starts requests with Recorded handlers only.
            // The pointer identifies the request, as requests may finish in another order than
            // they started.
            auto* recorded = static_cast<Recorded*>(finished.events);
            recorded->failure = finished.failure;
            recorded->over = true;
            ++over;
        }
    }
}

// Many small bodies through a few keep-alive connections, each whole and its own.
TEST(HttpRequests, FetchesManyBodiesOverAFewReusedConnections) {
    TestServer server;
    constexpr int kBodies = 40;
    // Sized up front because pointers to the elements are kept in all; growing the vector later
    // would leave them dangling.
    std::vector<Recorded> recorded(kBodies);
    std::vector<std::pair<std::string, Recorded*>> all;
    for (int n = 0; n < kBodies; ++n) {
        server.route("/f" + std::to_string(n), Reply{.body = bodyOf(n)});
        all.emplace_back(server.url("/f" + std::to_string(n)), &recorded[n]);
    }
    HttpOptions options;
    options.userAgent = "AGENT";
    HttpRequests requests(options, 4, steadyClock());

    runAll(requests, all);

    for (int n = 0; n < kBodies; ++n) {
        EXPECT_FALSE(recorded[n].failure) << n;
        EXPECT_EQ(recorded[n].body, bodyOf(n)) << n;
        EXPECT_EQ(recorded[n].begins, 1);
        EXPECT_EQ(recorded[n].ends, 1);
        EXPECT_EQ(recorded[n].count, static_cast<std::int64_t>(bodyOf(n).size()));
    }
    // The limit of 4 requests in flight also bounds the connections. With 40 bodies, staying
    // within it proves that connections were reused.
    EXPECT_LE(server.connectionCount(), 4u);
    EXPECT_GE(server.connectionCount(), 1u);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.userAgent, "AGENT");
    }
}

// Each request fails alone, with what it failed with; the others come whole.
TEST(HttpRequests, EachRequestFailsAlone) {
    TestServer server;
    server.route("/good", Reply{.body = bodyOf(1)});
    server.route("/busy", Reply{.status = 503, .body = "busy", .headers = {{"Retry-After", "7"}}});
    server.route("/reset", Reply{.body = bodyOf(2), .resetAfter = 100});
    server.route("/refused", Reply{.body = bodyOf(3)});
    Recorded good;
    Recorded busy;
    Recorded reset;
    Recorded refused;
    // The body has 1291 bytes, so the handler throws before the whole of it is accepted, at the
    // first piece that brings the total to 10 or more.
    refused.throwAt = 10;
    HttpRequests requests(HttpOptions{}, 4, steadyClock());

    runAll(requests, {{server.url("/good"), &good},
                      {server.url("/busy"), &busy},
                      {server.url("/reset"), &reset},
                      {server.url("/refused"), &refused}});

    EXPECT_FALSE(good.failure);
    EXPECT_EQ(good.body, bodyOf(1));
    try {
        std::rethrow_exception(busy.failure);
    } catch (const HttpStatusError& status) {
        EXPECT_EQ(status.code(), 503);
        EXPECT_EQ(status.retryAfterSeconds(), 7);
    }
    EXPECT_EQ(busy.body, "") << "an error body reached the data";
    EXPECT_EQ(busy.status, 503);
    EXPECT_THROW(std::rethrow_exception(reset.failure), HttpTransferError);
    // The handler's own exception must come back as the failure, not wrapped in a transfer error.
    EXPECT_THROW(std::rethrow_exception(refused.failure), std::runtime_error);
    for (const Recorded* each : {&good, &busy, &reset, &refused}) {
        // Compared with begins instead of 1, so that the check also holds for a request that
        // failed before its reply head came.
        EXPECT_EQ(each->ends, each->begins) << "end not raised once begun";
    }
}

// The cancel's disconnect, from another thread, ends every stalled request at once, and every
// later one fails at its start without a request sent.
TEST(HttpRequests, DisconnectEndsEveryRequestInFlight) {
    TestServer server;
    server.route("/stall1", Reply{.body = bodyOf(1), .stallAfter = 10});
    server.route("/stall2", Reply{.body = bodyOf(2), .stallAfter = 10});
    HttpOptions options;
    // Only a safety net: the disconnect must end the requests long before this.
    options.readTimeoutMs = 30000;
    HttpRequests requests(options, 4, steadyClock());
    Recorded first;
    Recorded second;
    std::thread canceller([&] {
        // Waits for both stalls; otherwise the disconnect could come before the second request is
        // under way, and the test would not cover ending two together.
        server.waitUntilStalled(2);
        requests.disconnect();
    });

    runAll(requests, {{server.url("/stall1"), &first}, {server.url("/stall2"), &second}});
    canceller.join();

    EXPECT_THROW(std::rethrow_exception(first.failure), HttpTransferError);
    EXPECT_THROW(std::rethrow_exception(second.failure), HttpTransferError);
    // Taken after both requests are over, so that any increase can only come from the later one.
    const std::size_t sent = server.requests().size();
    Recorded later;
    runAll(requests, {{server.url("/stall1"), &later}});
    EXPECT_THROW(std::rethrow_exception(later.failure), HttpTransferError);
    EXPECT_EQ(server.requests().size(), sent) << "a request was sent after the disconnect";
}

}  // namespace
}  // namespace corvane
