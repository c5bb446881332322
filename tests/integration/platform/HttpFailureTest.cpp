/*
 * Drives one client into each way a GET can fail and checks the exception type, the bytes handed
 * to the caller and the work events. A table of server replies feeds the parameterized test; an
 * answered request with a bad status must give HttpStatusError, and a broken, stalled or oversized
 * transfer HttpTransferError. The separate tests cover a refused connection, an unfollowed
 * redirect and reuse of the client after failures.
 */
#include "HttpWorkRecorder.h"
#include "platform/Http.h"
#include "testkit/TestServer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

using testkit::Reply;
using testkit::TestServer;

// Twice the 50-byte limit that the parameterized test sets.
const std::string body100(100, 'x');

struct FailureCase {
    std::string name;
    Reply reply;
    // A status code for HttpStatusError, nullopt for HttpTransferError.
    std::optional<int> status;
};

class HttpFailure : public ::testing::TestWithParam<FailureCase> {};

// Every failure raises its own kind, and the work events close on every path once begun.
TEST_P(HttpFailure, FailsWithItsKindAndEndsTheWork) {
    TestServer server;
    server.route("/f", GetParam().reply);
    Http http;
    http.setReadTimeoutMs(300);
    // The other bodies in the table are at most 12 bytes long, so only the two body100 cases can
    // hit this limit.
    http.setMaxBodyBytes(50);
    testing::HttpWorkRecorder work(http);
    std::string received;

    const auto fetch = [&] {
        http.get(server.url("/f"),
                 [&](const char* data, std::size_t size) { received.append(data, size); });
    };
    // The status cases catch by hand because the code is compared as well as the type. An
    // exception of another type leaves the test body and fails it.
    if (GetParam().status) {
        try {
            fetch();
            FAIL() << "no failure";
        } catch (const HttpStatusError& error) {
            EXPECT_EQ(error.code(), *GetParam().status);
        }
        EXPECT_EQ(received, "") << "an error body must not reach the sink";
    } else {
        EXPECT_THROW(fetch(), HttpTransferError);
    }
    // Holds for all table entries, even the one whose announced length is already over the limit:
    // the reply head has arrived by then, so the work begins and must end.
    EXPECT_EQ(work.begins.size(), 1u);
    EXPECT_EQ(work.ends, 1);
}

// The closing lambda makes each name part of the test's name, so names must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HttpFailure,
    ::testing::Values(
        FailureCase{"NotFound", Reply{.status = 404, .body = "no such file"}, 404},
        FailureCase{"ServerError", Reply{.status = 500, .body = "broken"}, 500},
        FailureCase{"RedirectNotFollowed",
                    Reply{.status = 302, .body = "moved", .location = "/elsewhere"}, 302},
        FailureCase{"ShortBody", Reply{.body = "0123456789", .closeAfter = 4}, std::nullopt},
        FailureCase{"Reset", Reply{.body = "0123456789", .resetAfter = 4}, std::nullopt},
        FailureCase{"ReadTimeOutOnStall", Reply{.body = "0123456789", .stallAfter = 4},
                    std::nullopt},
        FailureCase{"AnnouncedOverMaxSize", Reply{.body = body100}, std::nullopt},
        FailureCase{"UnannouncedOverMaxSize", Reply{.body = body100, .omitContentLength = true},
                    std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(HttpFailure, RefusedConnectionIsATransferError) {
    int closedPort;
    {
        // The server lives only in this block. Once it is destroyed its port has no listener, so
        // the connect below is refused instead of timing out.
        TestServer gone;
        closedPort = gone.port();
    }
    Http http;
    testing::HttpWorkRecorder work(http);
    try {
        http.getText("http://127.0.0.1:" + std::to_string(closedPort) + "/x");
        FAIL() << "no failure";
    } catch (const HttpTransferError& error) {
        EXPECT_NE(std::string(error.what()).find("refused"), std::string::npos) << error.what();
    }
    // Without a reply head there is no begin, and so no end either.
    EXPECT_TRUE(work.begins.empty());
    EXPECT_EQ(work.ends, 0);
}

TEST(HttpFailure, RedirectIsNotFollowed) {
    TestServer server;
    server.route("/old", Reply{.status = 301, .location = "/new"});
    server.route("/new", Reply{.body = "new"});
    Http http;
    EXPECT_THROW(http.getText(server.url("/old")), HttpStatusError);
    // A single recorded request shows that /new was not fetched, which the exception alone would
    // not prove.
    ASSERT_EQ(server.requests().size(), 1u);
}

TEST(HttpFailure, ClientStaysUsableAfterAFailure) {
    TestServer server;
    server.route("/reset", Reply{.body = "0123456789", .resetAfter = 3});
    server.route("/missing", Reply{.status = 404});
    server.route("/ok", Reply{.body = "fine"});
    Http http;
    EXPECT_THROW(http.getText(server.url("/reset")), HttpTransferError);
    EXPECT_THROW(http.getText(server.url("/missing")), HttpStatusError);
    EXPECT_EQ(http.getText(server.url("/ok")), "fine");
}

}  // namespace
}  // namespace corvane
