#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::testkit {

// What the server answers to one route, and the faults it injects while answering.
struct Reply {
    int status = 200;
    std::string body{};
    // Extra header lines, sent as they stand.
    std::vector<std::pair<std::string, std::string>> headers{};
    // Sends a Location header (use with a 3xx status).
    std::string location{};
    // No Content-Length: the body ends when the server closes the connection. With
    // `closeAfter` the close cuts such a body short where the client cannot tell.
    bool omitContentLength = false;
    // Announces the whole body but closes after this many of its bytes (a short body).
    std::optional<std::size_t> closeAfter{};
    // After the body, sends its bytes again and again ("x" for an empty body), with no
    // Content-Length, until the client goes away or the server stops.
    bool endless = false;
    // Sends the body one byte at a time with this pause before each byte.
    std::optional<std::chrono::milliseconds> trickleGap{};
    // Called on the server's thread before each trickled byte with the bytes sent so far, so
    // that a test can move its clock as the bytes arrive.
    std::function<void(std::size_t sentSoFar)> onTrickle{};
    // When set, these bytes are sent as they stand instead of an HTTP reply, then the
    // connection is closed: a peer that does not speak HTTP.
    std::optional<std::string> raw{};
    // Sends this many body bytes, then stalls until the client goes away or the server stops.
    std::optional<std::size_t> stallAfter{};
    // Sends this many body bytes, then resets the connection.
    std::optional<std::size_t> resetAfter{};
    // Sends the body in writes of at most this many bytes (0: one write).
    std::size_t chunkBytes = 0;
    // When not empty, any other user agent (or none) gets 403 with an empty body.
    std::string requiredUserAgent{};
};

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string target;  // the raw request target, as sent
    std::string userAgent;
    std::string cacheControl;
    std::string range;    // its Range header, empty when none
    std::string ifRange;  // its If-Range header
};

// A fault-injecting HTTP/1.1 server on 127.0.0.1 with a port of its own, for integration
// tests. Each connection is served by its own thread with keep-alive; the destructor stops
// every connection, a stalled one too, and joins the threads.
//
//     TestServer server;
//     server.route("/a%20b", Reply{.body = "text"});    // the raw target, exactly as sent
//     server.route("/slow", Reply{.body = "abcd", .stallAfter = 2});
//     server.serveDirectory("/files/", folder);         // "/files/x/y" -> folder/x/y
//     server.route("/big", Reply{.endless = true});      // a body that never ends
//     http.getText(server.url("/a%20b"));
//
// Unknown targets get 404. Routes may be added or replaced while the server runs. A 200 reply
// honours "Range: bytes=N-" as a static host does: 206 with the rest, unless If-Range names
// another version than the reply's ETag or Last-Modified header (then 200 with the whole body);
// 416 from the body's end on. Files of a served folder carry an ETag of their size and time.
class TestServer {
  public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Answers the exact raw request target `target` (query included) with `reply`.
    void route(const std::string& target, Reply reply);
    // Serves the files below `folder` for targets that start with `prefix`: the rest of the
    // target, without its query, is percent-decoded and taken relative to the folder, empty
    // segments skipped ("//" as one "/"); ".." segments are refused with 403, a missing file is
    // 404. `requiredUserAgent`, when not empty, gates these files like Reply's.
    void serveDirectory(const std::string& prefix, const std::filesystem::path& folder,
                        const std::string& requiredUserAgent = "");

    // "http://127.0.0.1:<port>" followed by `target`.
    std::string url(const std::string& target) const;
    int port() const { return port_; }

    // Every request so far, in the order received.
    std::vector<RecordedRequest> requests() const;
    // Blocks until at least `count` replies have stalled in total; throws after 10 s so that a
    // faulty test fails instead of hanging.
    void waitUntilStalled(std::size_t count = 1) const;
    // Connections accepted so far (keep-alive shows as fewer connections than requests).
    std::size_t connectionCount() const;

  private:
    struct Connection;
    struct DirectoryMount {
        std::string prefix;
        std::filesystem::path folder;
        std::string requiredUserAgent;
    };

    void listen();
    void closeDescriptors();
    void acceptLoop();
    void serve(int socket);
    Reply replyFor(const RecordedRequest& request) const;
    Reply fileReply(const DirectoryMount& mount, const RecordedRequest& request) const;
    bool send(int socket, const char* data, std::size_t size) const;
    bool answer(int socket, const Reply& reply) const;
    bool sendBody(int socket, const Reply& reply, std::size_t bodyBytes) const;
    bool trickle(int socket, const Reply& reply, std::size_t bodyBytes) const;
    void sendEndlessly(int socket, const Reply& reply) const;
    void waitForClientOrStop(int socket) const;
    void reapFinished();

    int listener_ = -1;
    int port_ = 0;
    int stopPipe_[2] = {-1, -1};

    mutable std::mutex mutex_;
    mutable std::condition_variable stalled_;
    std::map<std::string, Reply> routes_;
    std::vector<DirectoryMount> mounts_;
    std::vector<RecordedRequest> requests_;
    mutable std::size_t stallCount_ = 0;
    std::size_t connectionCount_ = 0;
    std::list<std::unique_ptr<Connection>> connections_;

    std::thread acceptor_;
};

}  // namespace corvane::testkit
