/*
 * Checks what a GET puts on the wire and how it uses connections: the encoded request target, the
 * User-Agent header, keep-alive reuse and the connect time-out. Most tests read back what the test
 * server recorded. The time-out test instead builds its own listening socket that leaves connects
 * unanswered, since a running server would answer and a closed port would refuse at once.
 */
#include "platform/Http.h"
#include "testkit/TestServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {
namespace {

using testkit::Reply;
using testkit::TestServer;

TEST(HttpRequest, TargetIsSentAsBuilt) {
    TestServer server;
    Http http;
    struct Case {
        std::string built;
        std::string sent;
    };
    // Backslashes become slashes, and spaces and non-ASCII bytes are percent-encoded byte by byte,
    // so 0xD0 turns into %D0. Queries, dot segments, double slashes and existing percent escapes
    // must pass through untouched: %20 must not become %2520.
    const std::vector<Case> cases = {
        {"/patchlist_3/\\data\\maps\\a b.txt.zip", "/patchlist_3//data/maps/a%20b.txt.zip"},
        {"/dir/\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0.bin",
         "/dir/%D0%BA%D0%B0%D1%80%D1%82%D0%B0.bin"},
        {"/upd/3?lang=eng", "/upd/3?lang=eng"},
        {"/a/../b", "/a/../b"},
        {"/already%20encoded", "/already%20encoded"},
    };
    for (const auto& c : cases) {
        // No route is registered, so each GET ends in a status error, but the server still records
        // the target it was asked for.
        EXPECT_THROW(http.getText(server.url(c.built)), HttpStatusError);
        EXPECT_EQ(server.requests().back().target, c.sent) << c.built;
    }
}

TEST(HttpRequest, UserAgentIsSentAndGated) {
    const std::string agent = "CORVANE_LAUNCHER_PATCHER_";
    TestServer server;
    server.route("/Version.txt", Reply{.body = "1.1", .requiredUserAgent = agent});

    Http anonymous;
    try {
        anonymous.getText(server.url("/Version.txt"));
        FAIL() << "the gate let a request without the agent through";
    } catch (const HttpStatusError& error) {
        EXPECT_EQ(error.code(), 403);
    }
    Http client;
    client.setUserAgent(agent);
    EXPECT_EQ(client.getText(server.url("/Version.txt")), "1.1");

    const auto requests = server.requests();
    // Must be an ASSERT, since the lines below index both entries.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].userAgent, "");
    EXPECT_EQ(requests[1].userAgent, agent);
    EXPECT_EQ(requests[1].method, "GET");
}

TEST(HttpRequest, ConnectionIsReusedAcrossRequests) {
    TestServer server;
    server.route("/a", Reply{.body = "a"});
    server.route("/missing", Reply{.status = 404, .body = "gone"});
    Http http;
    // Each round makes two requests, 40 in all. The 404 has a body on purpose: a client that left
    // it unread could not reuse the connection for the next request.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(http.getText(server.url("/a")), "a");
        EXPECT_THROW(http.getText(server.url("/missing")), HttpStatusError);
    }
    EXPECT_EQ(server.requests().size(), 40u);
    EXPECT_EQ(server.connectionCount(), 1u);
}

// A listening socket whose queue is full and which never accepts: the kernel drops further
// connection attempts, so a client waits for its connect time-out.
class UnansweredPort {
  public:
    // The port is left at zero for bind, so the kernel picks a free one and getsockname writes it
    // back into address. The fillers then connect to that same address.
    UnansweredPort() {
        listener_ = openSocket();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen");
        }
        port_ = ntohs(address.sin_port);
        // The results are ignored, as these connects only have to take up the queue. The sockets
        // stay open until the destructor closes them.
        for (int i = 0; i < 2; ++i) {
            const int filler = openSocket();
            fillers_.push_back(filler);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~UnansweredPort() {
        for (int filler : fillers_) {
            ::close(filler);
        }
        ::close(listener_);
    }
    // A copy would close the same descriptors a second time.
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    int port() const { return port_; }

  private:
    static int openSocket() {
        // Non-blocking, so that a filler's connect returns at once even when the full queue leaves
        // it unanswered.
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            throw std::runtime_error("cannot open a socket");
        }
        return socket;
    }

    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

TEST(HttpRequest, ConnectTimeOutEndsAnUnansweredConnect) {
    UnansweredPort port;
    Http http;
    http.setConnectTimeoutMs(200);
    try {
        http.getText("http://127.0.0.1:" + std::to_string(port.port()) + "/x");
        FAIL() << "the connect did not time out";
    } catch (const HttpTransferError& error) {
        // The message is checked because a refused connect raises the same exception type.
        EXPECT_NE(std::string(error.what()).find("time-out"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace corvane
