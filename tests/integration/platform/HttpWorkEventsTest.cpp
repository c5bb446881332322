/*
 * Checks the work events a GET raises: one begin with the announced length, rising byte counts,
 * and one end. HttpWorkRecorder hooks itself into a client's three callbacks and the tests compare
 * what it collected with the body sizes. The second half makes each callback, or the body sink,
 * throw in turn, and requires that the caller gets the same exception object, that the end is
 * still raised once and that the client works afterwards.
 */
#include "HttpWorkRecorder.h"
#include "platform/Http.h"
#include "testkit/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace corvane {
namespace {

using testkit::Reply;
using testkit::TestServer;

// A body larger than one receive buffer, so it arrives in more than one piece.
const std::string largeBody = [] {
    std::string body(600 * 1024, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while
        // byte 256 is 1792 + 1, which is 1 after the cast. Lost or swapped pieces therefore show
        // up in the comparison.
        body[i] = static_cast<char>(i * 7 + i / 251);
    }
    return body;
}();

void expectCountsRiseTo(const std::vector<std::int64_t>& counts, std::int64_t size) {
    // ASSERT leaves this helper early, so back() is not called on an empty vector. It does not
    // stop the calling test.
    ASSERT_FALSE(counts.empty());
    // Equal neighbours pass too, so a repeated count is allowed but a falling one is not.
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(counts.back(), size);
}

TEST(HttpWorkEvents, BeginAnnouncesTheLengthAndCountsEndAtTheBodySize) {
    TestServer server;
    server.route("/big", Reply{.body = largeBody, .chunkBytes = 64 * 1024});
    Http http;
    testing::HttpWorkRecorder work(http);
    std::string received;
    http.get(server.url("/big"),
             [&](const char* data, std::size_t size) { received.append(data, size); });

    EXPECT_EQ(received, largeBody);
    // Comparing whole vectors checks the value, 614400, and also that begin came only once.
    EXPECT_EQ(work.begins, std::vector<std::int64_t>{static_cast<std::int64_t>(largeBody.size())});
    expectCountsRiseTo(work.counts, static_cast<std::int64_t>(largeBody.size()));
    EXPECT_EQ(work.ends, 1);
}

TEST(HttpWorkEvents, BeginAnnouncesZeroWithoutContentLength) {
    TestServer server;
    server.route("/open", Reply{.body = "close-delimited body", .omitContentLength = true});
    Http http;
    testing::HttpWorkRecorder work(http);
    EXPECT_EQ(http.getText(server.url("/open")), "close-delimited body");
    // Zero stands for an unknown length here, and the empty body below announces zero too, so a
    // handler cannot tell the two apart at the begin.
    EXPECT_EQ(work.begins, std::vector<std::int64_t>{0});
    expectCountsRiseTo(work.counts, 20);
    EXPECT_EQ(work.ends, 1);
}

TEST(HttpWorkEvents, EmptyBodyStillBeginsAndEnds) {
    TestServer server;
    server.route("/empty", Reply{});
    Http http;
    testing::HttpWorkRecorder work(http);
    EXPECT_EQ(http.getText(server.url("/empty")), "");
    EXPECT_EQ(work.begins, std::vector<std::int64_t>{0});
    // Counts come with body bytes, so an empty body raises none between begin and end.
    EXPECT_TRUE(work.counts.empty());
    EXPECT_EQ(work.ends, 1);
}

TEST(HttpWorkEvents, ErrorBodyIsCountedButNotDelivered) {
    TestServer server;
    server.route("/missing", Reply{.status = 404, .body = "missing page"});
    Http http;
    testing::HttpWorkRecorder work(http);
    std::string received;
    EXPECT_THROW(http.get(server.url("/missing"),
                          [&](const char* data, std::size_t size) { received.append(data, size); }),
                 HttpStatusError);
    EXPECT_EQ(received, "");
    EXPECT_EQ(work.begins, std::vector<std::int64_t>{12});
    // All 12 bytes of the error page count as work even though the sink gets none of them.
    expectCountsRiseTo(work.counts, 12);
    EXPECT_EQ(work.ends, 1);
}

TEST(HttpWorkEvents, EachRequestRaisesItsOwnEvents) {
    TestServer server;
    server.route("/a", Reply{.body = "aaaa"});
    server.route("/b", Reply{.body = "bb"});
    Http http;
    testing::HttpWorkRecorder work(http);
    http.getText(server.url("/a"));
    http.getText(server.url("/b"));
    EXPECT_EQ(work.begins, (std::vector<std::int64_t>{4, 2}));
    // The count starts anew with each request: it ends at 2, not at the running total of 6.
    EXPECT_EQ(work.counts.back(), 2);
    EXPECT_EQ(work.ends, 2);
}

// A handler's exception leaves through the GET as the very object that was thrown: a copy
// would not point at itself.
struct HandlerFault {
    // The throw expression builds the exception object in place, so original holds the address of
    // the object in flight.
    explicit HandlerFault(int id) : id(id), original(this) {}
    // Clearing original marks a copy, so the address check in the test fails if the exception was
    // copied on its way.
    HandlerFault(const HandlerFault& other) : id(other.id), original(nullptr) {}
    HandlerFault& operator=(const HandlerFault&) = delete;

    int id;
    const HandlerFault* original;
};

// The sink is the function passed to get(); the other three are callbacks set on the client.
enum class Thrower { begin, work, sink, end };

std::string throwerName(Thrower thrower) {
    switch (thrower) {
        case Thrower::begin:
            return "Begin";
        case Thrower::work:
            return "Work";
        case Thrower::sink:
            return "Sink";
        case Thrower::end:
            return "End";
    }
    return "";
}

class HttpHandlerFault : public ::testing::TestWithParam<Thrower> {};

TEST_P(HttpHandlerFault, ReachesTheCallerUnchanged) {
    TestServer server;
    server.route("/body", Reply{.body = largeBody});
    Http http;
    testing::HttpWorkRecorder work(http);
    const Thrower thrower = GetParam();
    // Adding one keeps the id from being zero for Thrower::begin.
    const int faultId = static_cast<int>(thrower) + 1;
    const auto fault = [&] { throw HandlerFault(faultId); };
    // The recorder's handlers are wrapped so that ends are still counted.
    auto recordBegin = http.onWorkBegin;
    auto recordWork = http.onWork;
    auto recordEnd = http.onWorkEnd;
    // In each wrapper the recorder runs before the fault, so the event is counted even when its
    // handler throws.
    http.onWorkBegin = [&](std::int64_t announced) {
        recordBegin(announced);
        if (thrower == Thrower::begin) {
            fault();
        }
    };
    http.onWork = [&](std::int64_t count) {
        recordWork(count);
        if (thrower == Thrower::work) {
            fault();
        }
    };
    http.onWorkEnd = [&] {
        recordEnd();
        if (thrower == Thrower::end) {
            fault();
        }
    };
    try {
        http.get(server.url("/body"), [&](const char*, std::size_t) {
            if (thrower == Thrower::sink) {
                fault();
            }
        });
        FAIL() << "the handler's exception was lost";
    } catch (const HandlerFault& caught) {
        EXPECT_EQ(caught.id, faultId);
        EXPECT_EQ(caught.original, &caught) << "the caller got a copy";
    }
    // One end is required in all four cases: also when begin itself threw, and without a second
    // call when the end handler threw.
    EXPECT_EQ(work.ends, 1);
    // A throwing end handler comes after the full transfer, which has raised its counts by then,
    // so the limit applies only to the other three.
    if (thrower != Thrower::end) {
        EXPECT_LE(work.counts.size(), 1u) << "the transfer went on after the handler threw";
    }
    // The client is usable afterwards.
    http.onWorkBegin = nullptr;
    http.onWork = nullptr;
    http.onWorkEnd = nullptr;
    // Works only with the wrappers removed, as they would throw again on this request.
    EXPECT_EQ(http.getText(server.url("/body")).size(), largeBody.size());
}

INSTANTIATE_TEST_SUITE_P(Handlers, HttpHandlerFault,
                         ::testing::Values(Thrower::begin, Thrower::work, Thrower::sink,
                                           Thrower::end),
                         [](const auto& info) { return throwerName(info.param); });

}  // namespace
}  // namespace corvane
