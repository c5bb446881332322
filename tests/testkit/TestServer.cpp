/*
 * Serves set replies and files over HTTP on a loopback port, with the faults a reply asks for. One
 * thread accepts connections, and each connection has a thread that reads a request head, records
 * it, finds the reply, cuts it to the requested range and sends it. A mutex guards the routes,
 * mounts, records and counters shared with the test. The connection list needs no lock: the
 * accepting thread alone uses it until the destructor has joined that thread. Each poll also
 * watches the stop pipe, so one byte there ends all the threads.
 */
#include "testkit/TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane::testkit {

namespace {

// Closes a socket when it goes out of scope.
class SocketGuard {
  public:
    explicit SocketGuard(int socket) : socket_(socket) {}
    ~SocketGuard() { ::close(socket_); }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;

  private:
    int socket_;
};

// Reads errno, so call it straight after the failed call, before anything else can change the
// value.
std::runtime_error systemError(const std::string& what) {
    return std::runtime_error("test server: " + what + ": " + std::strerror(errno));
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 416:
            return "Range Not Satisfiable";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

std::string percentDecoded(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a '%' with two hex digits after it is decoded: "a%20b" becomes "a b", while "100%"
        // stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1]) &&
            std::isxdigit((unsigned char)text[i + 2])) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// The value of header `name` in a request head, or empty.
std::string headerValue(const std::string& head, const std::string& name) {
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The colon must stand right after the name, so "Range" does not match an "If-Range" line.
        // The case of letters does not matter.
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            const std::size_t start = line.find_first_not_of(' ', name.size() + 1);
            return start == std::string::npos ? "" : line.substr(start);
        }
    }
    return "";
}

Reply forbidden() {
    return Reply{.status = 403};
}

std::string replyHeader(const Reply& reply, const std::string& name) {
    for (const auto& [header, value] : reply.headers) {
        if (strcasecmp(header.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return "";
}

// The part of a whole reply that the request's "bytes=N-" or "bytes=N-M" asks for.
Reply partFor(Reply reply, const RecordedRequest& request) {
    const std::string prefix = "bytes=";
    const std::size_t dash = request.range.find('-');
    if (reply.status != 200 || !request.range.starts_with(prefix) || dash == std::string::npos) {
        return reply;
    }
    const std::string first = request.range.substr(prefix.size(), dash - prefix.size());
    const std::string last = request.range.substr(dash + 1);
    const auto isNumber = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    // Other forms get the whole reply: "bytes=-5" has no first number, and in "bytes=0-1,4-5" the
    // text after the first dash is not a number.
    if (!isNumber(first) || (!last.empty() && !isNumber(last))) {
        return reply;
    }
    // The client's earlier part belongs to another version when its validator matches neither
    // header, so it gets the whole body. A reply without these headers never matches.
    if (!request.ifRange.empty() && request.ifRange != replyHeader(reply, "ETag") &&
        request.ifRange != replyHeader(reply, "Last-Modified")) {
        return reply;
    }
    const std::size_t from = std::stoull(first);
    const std::size_t size = reply.body.size();
    // An empty body has no valid start, so any range that gets this far gives 416 for it.
    if (from >= size || (!last.empty() && std::stoull(last) < from)) {
        reply.status = 416;
        reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        reply.body.clear();
        return reply;
    }
    // An end past the body is cut back to its last byte. For 10 bytes, "bytes=4-99" and "bytes=4-"
    // both give 4 through 9, "bytes 4-9/10" and a body of 6 bytes.
    const std::size_t through =
        last.empty() ? size - 1 : std::min<std::size_t>(std::stoull(last), size - 1);
    reply.status = 206;
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                    std::to_string(through) + "/" +
                                                    std::to_string(size));
    reply.body = reply.body.substr(from, through - from + 1);
    return reply;
}

}  // namespace

struct TestServer::Connection {
    std::thread thread;
    // Set by the connection's own thread as its last step and read by the accepting thread, hence
    // atomic.
    std::atomic<bool> finished{false};
};

TestServer::TestServer() {
    if (::pipe(stopPipe_) != 0) {
        throw systemError("pipe");
    }
    // No destructor runs when a constructor throws, so the descriptors opened so far are closed
    // here. The thread starts only once the socket listens.
    try {
        listen();
    } catch (...) {
        closeDescriptors();
        throw;
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
}

void TestServer::listen() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        throw systemError("socket");
    }
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname then reports; servers in parallel
    // tests do not collide.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw systemError("listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
}

void TestServer::closeDescriptors() {
    // A failed socket call leaves -1 in listener_, which must not be closed.
    for (int descriptor : {listener_, stopPipe_[0], stopPipe_[1]}) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
}

// The order matters: the stop byte goes first, then the accepting thread is joined so that no
// connection can be added, then the connection threads. The descriptors close last because those
// threads poll the pipe until they end.
TestServer::~TestServer() {
    const char stop = 's';
    // The pipe is never read, so it stays readable and wakes every poll of every thread.
    [[maybe_unused]] const ssize_t written = ::write(stopPipe_[1], &stop, 1);
    acceptor_.join();
    for (auto& connection : connections_) {
        connection->thread.join();
    }
    closeDescriptors();
}

void TestServer::route(const std::string& target, Reply reply) {
    std::lock_guard lock(mutex_);
    // A second reply for the same target replaces the first from the next request on; a reply
    // already being sent is a copy and does not change.
    routes_[target] = std::move(reply);
}

void TestServer::serveDirectory(const std::string& prefix, const std::filesystem::path& folder,
                                const std::string& requiredUserAgent) {
    std::lock_guard lock(mutex_);
    mounts_.push_back(DirectoryMount{prefix, folder, requiredUserAgent});
}

std::string TestServer::url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

std::vector<RecordedRequest> TestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestServer::waitUntilStalled(std::size_t count) const {
    std::unique_lock lock(mutex_);
    // The count covers all stalls since the server started and never falls, so a test waiting for
    // a second stall passes 2. A stall that came before the call counts too.
    if (!stalled_.wait_for(lock, std::chrono::seconds(10), [&] { return stallCount_ >= count; })) {
        throw std::runtime_error("test server: no reply stalled within 10 s");
    }
}

std::size_t TestServer::connectionCount() const {
    std::lock_guard lock(mutex_);
    // Counts connections accepted so far, open or not: two requests over one kept connection count
    // as one.
    return connectionCount_;
}

void TestServer::acceptLoop() {
    for (;;) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The stop is checked before the listener, so a connection still waiting then is not
        // accepted.
        if (waits[1].revents != 0) {
            return;
        }
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            continue;
        }
        // Sends small pieces at once instead of letting the system gather them, so that chunked
        // and trickled bodies reach the client in pieces.
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        reapFinished();
        auto connection = std::make_unique<Connection>();
        // The object is on the heap, so this reference stays valid when the list moves its
        // pointers.
        Connection& started = *connection;
        {
            std::lock_guard lock(mutex_);
            // Counted before the thread starts, so a test that has received a reply already finds
            // its connection in the count.
            ++connectionCount_;
        }
        connections_.push_back(std::move(connection));
        started.thread = std::thread([this, socket, &started] {
            serve(socket);
            // Comes after serve has closed the socket, so a join that sees it waits only for the
            // thread to end.
            started.finished = true;
        });
    }
}

// Joins the threads of connections that are over, so that a long test keeps no dead threads.
void TestServer::reapFinished() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->finished) {
            (*it)->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void TestServer::serve(int socket) {
    // Every return below closes the socket through this guard, including the close that sends the
    // reset prepared in answer.
    SocketGuard guard(socket);
    std::string received;
    for (;;) {
        std::size_t headEnd;
        // Bytes received beyond one head stay in `received` and begin the next, so a client may
        // send several requests at once. Request bodies are not read: what follows the blank line
        // is taken as another request.
        while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
            pollfd waits[2] = {{socket, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if (waits[1].revents != 0) {
                return;
            }
            char buffer[4096];
            const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
            if (count <= 0) {
                return;
            }
            received.append(buffer, static_cast<std::size_t>(count));
        }
        // The head keeps the line end of its last header but not the blank line; all four bytes of
        // the separator are removed from `received`.
        const std::string head = received.substr(0, headEnd + 2);
        received.erase(0, headEnd + 4);

        RecordedRequest request;
        std::istringstream requestLine(head.substr(0, head.find("\r\n")));
        requestLine >> request.method >> request.target;
        request.userAgent = headerValue(head, "User-Agent");
        request.cacheControl = headerValue(head, "Cache-Control");
        request.range = headerValue(head, "Range");
        request.ifRange = headerValue(head, "If-Range");
        {
            std::lock_guard lock(mutex_);
            // Recorded before the answer is sent, so a test that has its reply finds the request
            // in requests().
            requests_.push_back(request);
        }
        const bool clientCloses = strcasecmp(headerValue(head, "Connection").c_str(), "close") == 0;
        // The range is cut before answer applies the faults, so closeAfter and the other limits
        // count bytes of the part, not of the whole body.
        if (!answer(socket, partFor(replyFor(request), request)) || clientCloses) {
            return;
        }
    }
}

Reply TestServer::replyFor(const RecordedRequest& request) const {
    std::lock_guard lock(mutex_);
    // An exact match of the whole target, query included, wins over any mounted folder. The reply
    // is copied while the lock is held.
    if (auto found = routes_.find(request.target); found != routes_.end()) {
        const Reply& reply = found->second;
        if (!reply.requiredUserAgent.empty() && request.userAgent != reply.requiredUserAgent) {
            return forbidden();
        }
        return reply;
    }
    // The longest matching prefix wins whatever the order of mounting: with "/files" and
    // "/files/new" mounted, "/files/new/a" goes to the second.
    const DirectoryMount* best = nullptr;
    for (const auto& mount : mounts_) {
        if (request.target.rfind(mount.prefix, 0) == 0 &&
            (best == nullptr || mount.prefix.size() > best->prefix.size())) {
            best = &mount;
        }
    }
    if (best == nullptr) {
        return Reply{.status = 404, .body = "not found"};
    }
    // Runs with mutex_ held, so fileReply must not lock it again.
    return fileReply(*best, request);
}

Reply TestServer::fileReply(const DirectoryMount& mount, const RecordedRequest& request) const {
    if (!mount.requiredUserAgent.empty() && request.userAgent != mount.requiredUserAgent) {
        return forbidden();
    }
    std::string rest = request.target.substr(mount.prefix.size());
    // The query is cut off before decoding, so an encoded "%3F" stays part of the file name.
    // Decoding comes before the split, so "%2e%2e" is seen as ".." and refused below.
    rest = percentDecoded(rest.substr(0, rest.find('?')));
    std::filesystem::path file = mount.folder;
    std::istringstream segments(rest);
    std::string segment;
    while (std::getline(segments, segment, '/')) {
        if (segment == "..") {
            return forbidden();
        }
        // Empty and "." segments drop out: "a//./b" names a/b below the folder.
        if (!segment.empty() && segment != ".") {
            file /= segment;
        }
    }
    std::ifstream in(file, std::ios::binary);
    // A folder can be opened for reading on Linux, so the kind is checked as well as the stream.
    if (!std::filesystem::is_regular_file(file) || !in) {
        return Reply{.status = 404, .body = "not found"};
    }
    std::ostringstream content;
    content << in.rdbuf();
    // As nginx names a static file: its size and modification time.
    std::error_code ignored;
    const auto modified =
        std::filesystem::last_write_time(file, ignored).time_since_epoch().count();
    std::ostringstream etag;
    // A changed size or modification time gives another tag, so a client that resumes with the old
    // one in If-Range gets the whole new file from partFor.
    etag << '"' << std::hex << content.str().size() << '-' << modified << '"';
    return Reply{.body = content.str(), .headers = {{"ETag", etag.str()}}};
}

// Sends everything unless the client went away or the server stops.
bool TestServer::send(int socket, const char* data, std::size_t size) const {
    while (size > 0) {
        pollfd waits[2] = {{socket, POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
            return false;
        }
        if (waits[1].revents != 0) {
            return false;
        }
        // MSG_NOSIGNAL makes a vanished client an error here; otherwise SIGPIPE could end the
        // whole test process. The call may take only part of the data, hence the loop.
        const ssize_t count = ::send(socket, data, size, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return false;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// Sends one reply with its faults; false when the connection must end after it.
bool TestServer::answer(int socket, const Reply& reply) const {
    // Raw bytes replace the whole reply, status line included, and no other fault applies to them.
    if (reply.raw) {
        send(socket, reply.raw->data(), reply.raw->size());
        ::shutdown(socket, SHUT_WR);
        return false;
    }
    // Without a length, only the end of the connection tells the client that the body is over, so
    // these replies cannot keep it open.
    const bool omitLength = reply.omitContentLength || reply.endless;
    const bool endsConnection =
        omitLength || reply.closeAfter || reply.stallAfter || reply.resetAfter;
    std::string head =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    if (!omitLength) {
        // Announces the full body even when a limit below cuts it short: 100 bytes with closeAfter
        // 40 announce 100 and send 40, which the client sees as a broken transfer.
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    if (!reply.location.empty()) {
        head += "Location: " + reply.location + "\r\n";
    }
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    if (endsConnection) {
        head += "Connection: close\r\n";
    }
    head += "\r\n";
    if (!send(socket, head.data(), head.size())) {
        return false;
    }

    std::size_t bodyBytes = reply.body.size();
    // With several limits set, the smallest decides how much is sent.
    for (const auto& limit : {reply.closeAfter, reply.stallAfter, reply.resetAfter}) {
        if (limit) {
            bodyBytes = std::min(bodyBytes, *limit);
        }
    }
    if (!sendBody(socket, reply, bodyBytes)) {
        return false;
    }
    // The faults are tried in this order, so endless wins over a reset, and a reset over a stall.
    if (reply.endless) {
        sendEndlessly(socket, reply);
        return false;
    }

    if (reply.resetAfter) {
        // Closing with a zero linger time sends a reset instead of an orderly end.
        const linger abortive{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        return false;
    }
    if (reply.stallAfter) {
        {
            std::lock_guard lock(mutex_);
            // Raised only after the bytes before the stall were sent, and under the lock, so
            // waitUntilStalled cannot miss it.
            ++stallCount_;
        }
        stalled_.notify_all();
        waitForClientOrStop(socket);
        return false;
    }
    if (endsConnection) {
        ::shutdown(socket, SHUT_WR);
    }
    return !endsConnection;
}

bool TestServer::sendBody(int socket, const Reply& reply, std::size_t bodyBytes) const {
    if (reply.trickleGap) {
        return trickle(socket, reply, bodyBytes);
    }
    // A chunk size of 0 sends the body in one piece. When the body is empty too, the loop does not
    // run at all, so a step of 0 cannot repeat forever.
    const std::size_t chunk = reply.chunkBytes == 0 ? bodyBytes : reply.chunkBytes;
    for (std::size_t sent = 0; sent < bodyBytes; sent += chunk) {
        if (!send(socket, reply.body.data() + sent, std::min(chunk, bodyBytes - sent))) {
            return false;
        }
    }
    return true;
}

// One byte per pause; the pause also watches for the client going away and for the stop.
bool TestServer::trickle(int socket, const Reply& reply, std::size_t bodyBytes) const {
    for (std::size_t sent = 0; sent < bodyBytes; ++sent) {
        pollfd waits[2] = {{socket, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // The pause is the poll's timeout and comes before each byte, the first included: 100
        // bytes with a gap of 50 ms take about 5 seconds. Data from the client ends a pause early.
        const int ready = ::poll(waits, 2, static_cast<int>(reply.trickleGap->count()));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (waits[1].revents != 0 || (waits[0].revents & (POLLHUP | POLLERR)) != 0) {
            return false;
        }
        if ((waits[0].revents & POLLIN) != 0) {
            char buffer[256];
            // Reading 0 bytes means the client has closed its side; anything else it sent is
            // dropped.
            if (::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) == 0) {
                return false;
            }
        }
        if (reply.onTrickle) {
            // Called on the connection's thread before the byte with this index goes out, so what
            // it touches must allow use from another thread, as ManualClock's atomic time does.
            reply.onTrickle(sent);
        }
        if (!send(socket, reply.body.data() + sent, 1)) {
            return false;
        }
    }
    return true;
}

void TestServer::sendEndlessly(int socket, const Reply& reply) const {
    Reply again = reply;
    // An empty body would make sendBody succeed at once without a poll, and the loop below would
    // spin without noticing the stop. Filler takes its place: one byte per pause when trickling,
    // else blocks of 64 KiB.
    if (again.body.empty()) {
        again.body = reply.trickleGap ? "x" : std::string(64 * 1024, 'x');
    }
    while (sendBody(socket, again, again.body.size())) {
    }
}

void TestServer::waitForClientOrStop(int socket) const {
    for (;;) {
        pollfd waits[2] = {{socket, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (waits[1].revents != 0) {
            return;
        }
        char buffer[256];
        // Holds the connection open and silent, dropping what the client sends, until it closes or
        // fails.
        if (::recv(socket, buffer, sizeof buffer, 0) <= 0) {
            return;
        }
    }
}

}  // namespace corvane::testkit
