/*
 * Exercises cutting off a blocking GET with disconnect(), either from a second thread while the
 * server stalls or ahead of time on an idle client. A disconnect made while nothing is running
 * stays pending: it fails the next request before the server sees it, and is then used up, so the
 * request after that succeeds.
 */
#include "HttpWorkRecorder.h"
#include "platform/Http.h"
#include "testkit/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

namespace corvane {
namespace {

using testkit::Reply;
using testkit::TestServer;
using Steady = std::chrono::steady_clock;

TEST(HttpDisconnect, BreaksAStalledTransferFromAnotherThread) {
    TestServer server;
    server.route("/stall", Reply{.body = "0123456789", .stallAfter = 4});
    Http http;
    // Only a safety net: the disconnect must end the transfer long before this.
    http.setReadTimeoutMs(30000);
    testing::HttpWorkRecorder work(http);

    // Written by the canceller and read here after the join. The stamp is taken before
    // disconnect() runs, so the printed time includes the call itself.
    std::atomic<Steady::rep> disconnectedAt{0};
    std::thread canceller([&] {
        server.waitUntilStalled();
        disconnectedAt = Steady::now().time_since_epoch().count();
        http.disconnect();
    });
    EXPECT_THROW(http.getText(server.url("/stall")), HttpTransferError);
    const auto thrownAt = Steady::now().time_since_epoch().count();
    canceller.join();

    const auto elapsed = Steady::duration(thrownAt - disconnectedAt.load());
    std::cout << "disconnect to throw: "
              << std::chrono::duration<double, std::milli>(elapsed).count() << " ms\n";
    EXPECT_EQ(work.begins.size(), 1u);
    EXPECT_EQ(work.ends, 1);
}

TEST(HttpDisconnect, PendingDisconnectFailsTheNextRequestOnce) {
    TestServer server;
    server.route("/a", Reply{.body = "a"});
    Http http;
    http.disconnect();
    EXPECT_THROW(http.getText(server.url("/a")), HttpTransferError);
    EXPECT_TRUE(server.requests().empty()) << "a request was sent after the disconnect";
    EXPECT_EQ(http.getText(server.url("/a")), "a");
}

TEST(HttpDisconnect, DisconnectAfterATransferDoesNotLingerIntoTheOneAfterNext) {
    TestServer server;
    server.route("/a", Reply{.body = "a"});
    Http http;
    EXPECT_EQ(http.getText(server.url("/a")), "a");
    http.disconnect();
    // Two disconnects must merge into one pending failure. If they were counted, the last GET
    // below would throw too.
    http.disconnect();
    EXPECT_THROW(http.getText(server.url("/a")), HttpTransferError);
    EXPECT_EQ(http.getText(server.url("/a")), "a");
}

}  // namespace
}  // namespace corvane
