/*
 * Relays bytes between clients and one upstream address on a single poll loop. Each round of run()
 * writes what is due, drops finished connections, then polls and reads. What is read goes into the
 * opposite side's DelayLine stamped with a due time, so it is written by a later round's pump.
 * Requests are matched against the fault book on their way up, and responses are scanned for the
 * armed fault point on their way down. Stalls, cuts and resets travel in the line as pieces,
 * behind the bytes that must precede them.
 */
#include "Relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "ControlCommands.h"
#include "RequestReader.h"
#include "ResponseWatch.h"

namespace corvane::flakyhost {

namespace {

constexpr std::size_t kReadBlock = 256 * 1024;
// Reads stop while this much waits in the other direction: a slow or stalled client holds
// back the upstream host as a real link would.
constexpr std::size_t kQueueLimit = 8 * 1024 * 1024;
// Bounds only what is left over without a newline, so many short lines in one read do not count
// against it.
constexpr std::size_t kLargestControlLine = 64 * 1024;

// Reads errno, so nothing that may change it can come between the failed call and this one.
RelayError systemError(const std::string& what) {
    return RelayError("flaky host: " + what + ": " + std::strerror(errno));
}

// Setting the descriptor to -1 makes a second call harmless: an upstream socket closed early by
// closeUpstream is passed here again by the destructor.
void closeIfOpen(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

// Turns off the merging of small writes, which would otherwise hold a small piece back beyond its
// due time.
void setNoDelay(int socket) {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A non-blocking listener on a free loopback port; returns its port.
int listenOnLoopback(int& listener) {
    // Stored through the reference at once, so that the constructor's cleanup can close it if a
    // later step throws.
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        throw systemError("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 here, which asks the system for a free one; getsockname then writes the
    // chosen port back into `address`.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 512) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw systemError("listen on 127.0.0.1");
    }
    return ntohs(address.sin_port);
}

// The zero Content-Length ends the reply at the blank line, so the client can go on using the
// connection.
std::string unavailableReply(int retryAfterSeconds) {
    return "HTTP/1.1 503 Service Unavailable\r\nRetry-After: " + std::to_string(retryAfterSeconds) +
           "\r\nContent-Length: 0\r\n\r\n";
}

bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

}  // namespace

// One end of a relayed connection: its socket and what waits to be written to it.
struct Relay::Side {
    int socket = -1;
    DelayLine line;
    bool ended = false;          // reading it reached its end
    bool shut = false;           // nothing more will be written to it
    bool wantsWritable = false;  // the last write would have blocked
};

// Owns both sockets: removing it from the list closes them. Handlers set `over` instead of
// removing it themselves, because run() is walking the list while they work.
struct Relay::Connection {
    Side client;
    Side upstream;
    // Until the connect is settled the upstream side is neither read nor written; client bytes
    // gather in its line.
    bool connecting = true;
    bool over = false;
    // A stall toward the client: until this time, or for good.
    std::optional<Clock::time_point> stalledUntil{};
    bool stalledForGood = false;
    // The earliest time a piece, a stall or the rate cap wants attention.
    std::optional<Clock::time_point> wake{};
    RequestReader requests;
    ResponseWatch response;

    ~Connection() {
        closeIfOpen(client.socket);
        closeIfOpen(upstream.socket);
    }
};

// `received` keeps an unfinished line until its newline comes, and `replies` keeps what the socket
// has not taken yet.
struct Relay::ControlConnection {
    int socket = -1;
    std::string received;
    std::string replies;
    bool over = false;

    ~ControlConnection() { closeIfOpen(socket); }
};

Relay::Relay(const RelayOptions& options) : delay_(options.delay), opaque_(options.opaque) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(options.upstreamPort);
    if (::getaddrinfo(options.upstreamHost.c_str(), service.c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        throw RelayError("flaky host: unknown upstream host " + options.upstreamHost);
    }
    // The first address found is used for every connection, with no second lookup and no try of
    // the others.
    std::memcpy(&upstreamAddress_, found->ai_addr, found->ai_addrlen);
    upstreamAddressLength_ = found->ai_addrlen;
    ::freeaddrinfo(found);

    try {
        if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw systemError("pipe");
        }
        port_ = listenOnLoopback(listener_);
        controlPort_ = listenOnLoopback(controlListener_);
    } catch (...) {
        // The destructor does not run when a constructor throws, so descriptors opened so far are
        // closed here.
        for (int* descriptor : {&listener_, &controlListener_, &wakePipe_[0], &wakePipe_[1]}) {
            closeIfOpen(*descriptor);
        }
        throw;
    }
    book_.replace(options.rules);
    limiter_.setRate(options.rateBytesPerSecond, Clock::now());
}

// run() must have returned by now, since it walks these lists without a lock.
Relay::~Relay() {
    connections_.clear();
    controls_.clear();
    for (int* descriptor : {&listener_, &controlListener_, &wakePipe_[0], &wakePipe_[1]}) {
        closeIfOpen(*descriptor);
    }
}

void Relay::stop() {
    // The flag is set before the byte is written, so the loop finds it set once the pipe wakes it
    // from poll.
    stopping_ = true;
    const char wake = 's';
    [[maybe_unused]] const ssize_t written = ::write(wakePipe_[1], &wake, 1);
}

RelayStats Relay::stats() const {
    return RelayStats{connectionCount_, requestCount_, book_.firedCount()};
}

void Relay::run() {
    std::vector<pollfd> waits;
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        // Writing comes before polling, so bytes read in the last round and already due leave
        // without waiting for another event.
        for (auto& connection : connections_) {
            pump(*connection, now);
        }
        // Finished connections go before the wait list is built, because the loops after poll pair
        // its entries with the lists by position. Two half-closes, one toward each side, also end
        // a connection.
        std::erase_if(connections_, [](const auto& connection) {
            return connection->over || (connection->client.shut && connection->upstream.shut);
        });
        std::erase_if(controls_, [](const auto& control) { return control->over; });

        waits.clear();
        waits.push_back({wakePipe_[0], POLLIN, 0});
        waits.push_back({listener_, POLLIN, 0});
        waits.push_back({controlListener_, POLLIN, 0});
        for (const auto& control : controls_) {
            // Writability is asked for only while a reply waits; an idle socket is usually
            // writable and would make poll return at once, round after round.
            const short events = control->replies.empty() ? POLLIN : (POLLIN | POLLOUT);
            waits.push_back({control->socket, events, 0});
        }
        for (const auto& connection : connections_) {
            const Side& client = connection->client;
            const Side& upstream = connection->upstream;
            short clientEvents = 0;
            // Each side's reading depends on the other side's line, since that is where its bytes
            // go: a client that stops reading fills client.line, and then upstream is no longer
            // read.
            if (!client.ended && upstream.line.queuedBytes() < kQueueLimit) {
                clientEvents |= POLLIN;
            }
            if (client.wantsWritable) {
                clientEvents |= POLLOUT;
            }
            short upstreamEvents = 0;
            if (!upstream.ended && client.line.queuedBytes() < kQueueLimit &&
                !connection->connecting) {
                upstreamEvents |= POLLIN;
            }
            // A non-blocking connect reports its end, good or bad, as writability.
            if (connection->connecting || upstream.wantsWritable) {
                upstreamEvents |= POLLOUT;
            }
            waits.push_back({client.socket, clientEvents, 0});
            // A negative descriptor is skipped by poll: the upstream side of a cut connection.
            waits.push_back({upstream.socket, upstreamEvents, 0});
        }

        if (::poll(waits.data(), waits.size(), pollTimeout(Clock::now())) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw systemError("poll");
        }
        if (waits[0].revents != 0) {
            char drained[64];
            while (::read(wakePipe_[0], drained, sizeof drained) > 0) {
            }
            // Back to the test of stopping_. Other events of this poll are not lost, as poll
            // reports them again while they last.
            continue;
        }
        const Clock::time_point polled = Clock::now();
        // New connections and control lines join after the ones polled here.
        std::size_t at = 3;
        for (auto& control : controls_) {
            serveControl(*control, waits[at++].revents);
        }
        // serveControl may have changed rules or delay just before, so bytes handled here in the
        // same round already meet the new ones.
        for (auto& connection : connections_) {
            handleEvents(*connection, waits[at].revents, waits[at + 1].revents, polled);
            at += 2;
        }
        if (waits[1].revents != 0) {
            acceptClients();
        }
        if (waits[2].revents != 0) {
            acceptControl();
        }
    }
}

int Relay::pollTimeout(Clock::time_point now) const {
    std::optional<Clock::time_point> earliest;
    for (const auto& connection : connections_) {
        if (connection->wake && (!earliest || *connection->wake < *earliest)) {
            earliest = connection->wake;
        }
    }
    // With no timed work, poll waits for a descriptor alone; stop() still gets through by the
    // pipe.
    if (!earliest) {
        return -1;
    }
    if (*earliest <= now) {
        return 0;
    }
    // Rounded up: waking early would only spin until the time comes.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*earliest - now);
    // The cap keeps the count within an int. A longer wait just takes several rounds: 150 s
    // becomes 60, 60 and 30.
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), 60'000));
}

void Relay::acceptClients() {
    for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // Usually the queue of waiting clients is empty now; any other error also ends this
        // round's accepting.
        if (client < 0) {
            return;
        }
        ++connectionCount_;
        auto connection = std::make_unique<Connection>();
        // Each socket goes into the connection as soon as it exists, so its destructor closes both
        // on the early exit below.
        connection->client.socket = client;
        setNoDelay(client);
        const int upstream =
            ::socket(upstreamAddress_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        connection->upstream.socket = upstream;
        // EINPROGRESS is the normal answer of a non-blocking connect; handleEvents learns the
        // result later.
        if (upstream < 0 ||
            (::connect(upstream, reinterpret_cast<const sockaddr*>(&upstreamAddress_),
                       upstreamAddressLength_) != 0 &&
             errno != EINPROGRESS)) {
            // The client sees the upstream host's refusal as a closed connection.
            continue;
        }
        setNoDelay(upstream);
        connections_.push_back(std::move(connection));
    }
}

void Relay::acceptControl() {
    for (;;) {
        const int socket =
            ::accept4(controlListener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            return;
        }
        auto control = std::make_unique<ControlConnection>();
        control->socket = socket;
        controls_.push_back(std::move(control));
    }
}

void Relay::serveControl(ControlConnection& control, short events) {
    if ((events & POLLIN) != 0) {
        char block[4096];
        const ssize_t count = ::recv(control.socket, block, sizeof block, 0);
        // A count of 0 means the peer closed, while a would-block or interrupted read leaves the
        // connection as it was.
        if (count <= 0 && !(count < 0 && (wouldBlock() || errno == EINTR))) {
            control.over = true;
            return;
        }
        if (count > 0) {
            control.received.append(block, static_cast<std::size_t>(count));
        }
        // One read may bring several lines or part of one: "stats\nra" answers "stats" and keeps
        // "ra" for the next read.
        for (std::size_t end; (end = control.received.find('\n')) != std::string::npos;) {
            control.replies += answerControlLine(*this, control.received.substr(0, end)) + "\n";
            control.received.erase(0, end + 1);
        }
        if (control.received.size() > kLargestControlLine) {
            control.over = true;
            return;
        }
    } else if ((events & (POLLERR | POLLHUP)) != 0) {
        control.over = true;
        return;
    }
    // Tried at once, without waiting for POLLOUT; what the socket does not take stays in `replies`
    // and makes run() ask for writability.
    if (!control.replies.empty()) {
        const ssize_t count =
            ::send(control.socket, control.replies.data(), control.replies.size(), MSG_NOSIGNAL);
        if (count > 0) {
            control.replies.erase(0, static_cast<std::size_t>(count));
        } else if (!wouldBlock() && errno != EINTR) {
            control.over = true;
        }
    }
}

void Relay::handleEvents(Connection& connection, short clientEvents, short upstreamEvents,
                         Clock::time_point now) {
    if (connection.connecting && upstreamEvents != 0) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(connection.upstream.socket, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            connection.over = true;
            return;
        }
        connection.connecting = false;
        upstreamEvents &= ~POLLOUT;
    }
    // Clearing the flag lets pumpSide try this side again in the next round.
    if ((clientEvents & POLLOUT) != 0) {
        connection.client.wantsWritable = false;
    }
    if ((upstreamEvents & POLLOUT) != 0) {
        connection.upstream.wantsWritable = false;
    }
    if ((clientEvents & POLLIN) != 0) {
        readFromClient(connection, now);
    }
    // Reading from the client may just have ended the connection.
    if ((upstreamEvents & POLLIN) != 0 && !connection.over) {
        readFromUpstream(connection, now);
    }
    // An error, or a hang-up with nothing left to read: the peer is gone for good.
    const auto gone = [](short events) {
        // A hang-up that comes with POLLIN may still have bytes to read, so the connection stays
        // until a later poll shows the hang-up alone.
        return (events & POLLERR) != 0 || ((events & POLLHUP) != 0 && (events & POLLIN) == 0);
    };
    if (gone(clientEvents) || gone(upstreamEvents)) {
        connection.over = true;
    }
}

void Relay::readFromClient(Connection& connection, Clock::time_point now) {
    // One buffer serves all connections of the thread, since the bytes are consumed before the
    // next recv overwrites them.
    static thread_local std::string block(kReadBlock, '\0');
    while (!connection.over && connection.upstream.line.queuedBytes() < kQueueLimit) {
        const ssize_t count = ::recv(connection.client.socket, block.data(), block.size(), 0);
        if (count > 0) {
            takeClientBytes(connection, block.data(), static_cast<std::size_t>(count), now);
            continue;
        }
        if (count == 0) {
            connection.client.ended = true;
            // After a stall for good or a cut upstream nothing is left that would finish this
            // connection, so the client's leaving ends it. Otherwise the end is queued behind the
            // client's last bytes, and a response can still come back.
            if (connection.stalledForGood || connection.upstream.socket < 0) {
                connection.over = true;
            } else {
                connection.upstream.line.push(
                    Piece{.due = now + delay_.load(), .kind = Piece::Kind::EndOfStream});
            }
        } else if (errno == EINTR) {
            continue;
        } else if (!wouldBlock()) {
            connection.over = true;
        }
        return;
    }
}

void Relay::readFromUpstream(Connection& connection, Clock::time_point now) {
    static thread_local std::string block(kReadBlock, '\0');
    // The socket is tested each time because takeUpstreamBytes may close it on a fault. The limit
    // is tested before each read, so one block of up to 256 KiB can go over it.
    while (connection.upstream.socket >= 0 && connection.client.line.queuedBytes() < kQueueLimit) {
        const ssize_t count = ::recv(connection.upstream.socket, block.data(), block.size(), 0);
        if (count > 0) {
            takeUpstreamBytes(connection, block.data(), static_cast<std::size_t>(count), now);
            continue;
        }
        if (count == 0) {
            connection.upstream.ended = true;
            // The end waits out the same delay as data, so it cannot overtake the last bytes of
            // the response.
            connection.client.line.push(
                Piece{.due = now + delay_.load(), .kind = Piece::Kind::EndOfStream});
        } else if (errno == EINTR) {
            continue;
        } else if (!wouldBlock()) {
            connection.over = true;
        }
        return;
    }
}

void Relay::takeClientBytes(Connection& connection, const char* data, std::size_t size,
                            Clock::time_point now) {
    // The delay is fixed when bytes arrive: a later change leaves queued pieces alone, and a
    // shorter one cannot reorder them, because only the front piece is looked at.
    const Clock::time_point due = now + delay_.load();
    // In this mode nothing is parsed, so requests are not counted and no fault rule applies.
    if (opaque_) {
        if (connection.upstream.socket >= 0) {
            connection.upstream.line.push(Piece{.due = due, .bytes = std::string(data, size)});
        }
        return;
    }
    std::vector<RequestPart> parts;
    connection.requests.feed(data, size, parts);
    for (RequestPart& part : parts) {
        if (part.isHead) {
            ++requestCount_;
            std::optional<ArmedFault> fault = book_.match(part.target);
            if (fault && fault->rule.kind == FaultKind::Unavailable) {
                // Answered as from the far end of the link: a whole round trip away.
                connection.client.line.push(
                    Piece{.due = due + delay_.load(),
                          .bytes = unavailableReply(fault->rule.retryAfterSeconds)});
                // Skips expect() too: upstream never gets this head, so no response to it will
                // come past the watch.
                continue;
            }
            // Called for a request without a fault as well, so that the watch can keep responses
            // in step with requests.
            connection.response.expect(std::move(fault));
        }
        // After a cut the client may still be sending; its bytes are read and dropped.
        if (connection.upstream.socket >= 0) {
            connection.upstream.line.push(Piece{.due = due, .bytes = std::move(part.bytes)});
        }
    }
}

void Relay::takeUpstreamBytes(Connection& connection, const char* data, std::size_t size,
                              Clock::time_point now) {
    const Clock::time_point due = now + delay_.load();
    std::optional<ResponseWatch::FaultPoint> point;
    if (!opaque_) {
        point = connection.response.scan(data, size);
    }
    // fire() is asked only once the fault point is reached, and counts the firing. If the rules
    // were replaced meanwhile or the rule is used up, the whole block passes as plain data.
    if (!point || !book_.fire(point->fault)) {
        connection.client.line.push(Piece{.due = due, .bytes = std::string(data, size)});
        return;
    }
    // For a block of 300 bytes with the fault at offset 100, the first 100 go out as data ahead of
    // the fault. A stall then lets the other 200 follow, while a cut or reset drops them.
    if (point->offset > 0) {
        connection.client.line.push(Piece{.due = due, .bytes = std::string(data, point->offset)});
    }
    const FaultRule& rule = point->fault.rule;
    switch (rule.kind) {
        // The upstream side stays open here and reading goes on behind the stall until the queue
        // limit is reached.
        case FaultKind::Stall:
            connection.client.line.push(
                Piece{.due = due, .kind = Piece::Kind::Stall, .stallFor = rule.stallFor});
            if (point->offset < size) {
                connection.client.line.push(Piece{
                    .due = due, .bytes = std::string(data + point->offset, size - point->offset)});
            }
            return;
        case FaultKind::Cut:
            connection.client.line.push(Piece{.due = due, .kind = Piece::Kind::Cut});
            break;
        case FaultKind::Reset:
            connection.client.line.push(Piece{.due = due, .kind = Piece::Kind::Reset});
            break;
        case FaultKind::Unavailable:
            break;
    }
    // The rest of the response never comes: the upstream side ends here.
    closeUpstream(connection);
}

// Leaves the client side alone, since the bytes before the fault and the Cut or Reset piece still
// wait in its line. Both flags are set because no later read or write will set them for a closed
// socket.
void Relay::closeUpstream(Connection& connection) {
    closeIfOpen(connection.upstream.socket);
    connection.upstream.line.clear();
    connection.upstream.ended = true;
    connection.upstream.shut = true;
    connection.upstream.wantsWritable = false;
}

void Relay::pump(Connection& connection, Clock::time_point now) {
    // Worked out afresh each round; a time already past would make poll return at once again and
    // again.
    connection.wake.reset();
    pumpSide(connection, connection.client, true, now);
    if (!connection.connecting) {
        pumpSide(connection, connection.upstream, false, now);
    }
}

// Sends from the front of the line until a piece is not yet due, a stall or the rate cap holds it,
// the socket is full or the line is empty. Each wait for a time is noted in `wake`, which keeps
// the earliest of both sides.
void Relay::pumpSide(Connection& connection, Side& side, bool towardClient, Clock::time_point now) {
    const auto wakeAt = [&](Clock::time_point time) {
        if (!connection.wake || time < *connection.wake) {
            connection.wake = time;
        }
    };
    while (!connection.over && side.socket >= 0 && !side.wantsWritable && !side.line.empty()) {
        Piece& piece = side.line.front();
        if (piece.due > now) {
            wakeAt(piece.due);
            return;
        }
        // No wake time is set: only the client's leaving, an error or the end of the relay can
        // finish this.
        if (towardClient && connection.stalledForGood) {
            return;
        }
        if (towardClient && connection.stalledUntil) {
            if (*connection.stalledUntil > now) {
                wakeAt(*connection.stalledUntil);
                return;
            }
            // The stall is over, so the piece behind it goes out in this same pass.
            connection.stalledUntil.reset();
        }
        switch (piece.kind) {
            case Piece::Kind::Data: {
                const std::size_t left = piece.bytes.size() - piece.sent;
                // The cap covers the way to the clients only; requests go upstream at full speed.
                const std::size_t allowed = towardClient ? limiter_.allowance(left, now) : left;
                if (allowed == 0) {
                    wakeAt(limiter_.readyAt(left, now));
                    return;
                }
                // MSG_NOSIGNAL makes a vanished peer an error here instead of a SIGPIPE that would
                // end the process.
                const ssize_t count = ::send(side.socket, piece.bytes.data() + piece.sent, allowed,
                                             MSG_NOSIGNAL | MSG_DONTWAIT);
                if (count < 0) {
                    if (wouldBlock()) {
                        side.wantsWritable = true;
                    } else if (errno != EINTR) {
                        connection.over = true;
                    }
                    // Leads back to the loop's condition, which stops on a full socket or an ended
                    // connection and retries after an interrupt.
                    continue;
                }
                if (towardClient && limiter_.limited()) {
                    // Charged by what the socket took, not by what was allowed, so a short write
                    // does not use up the others' share.
                    limiter_.spend(static_cast<std::size_t>(count));
                }
                piece.sent += static_cast<std::size_t>(count);
                // A piece sent in part stays in front, and `sent` marks where the next write goes
                // on.
                if (piece.sent == piece.bytes.size()) {
                    side.line.pop();
                }
                break;
            }
            case Piece::Kind::Stall:
                if (piece.stallFor) {
                    // Counted from the moment the stall reaches the front, so a wait for the delay
                    // or the rate cap does not shorten it.
                    connection.stalledUntil = now + *piece.stallFor;
                } else {
                    connection.stalledForGood = true;
                }
                side.line.pop();
                break;
            // Closes one direction only, so the other can still finish, such as a response to a
            // client that has ended its sending.
            case Piece::Kind::EndOfStream:
                ::shutdown(side.socket, SHUT_WR);
                side.shut = true;
                side.line.pop();
                break;
            case Piece::Kind::Cut:
                ::shutdown(side.socket, SHUT_WR);
                // The piece is not popped, as `over` ends the loop and the whole line goes away
                // with the connection.
                connection.over = true;
                break;
            case Piece::Kind::Reset: {
                // Closing with a zero linger time sends a reset instead of an orderly end.
                const linger abortive{1, 0};
                ::setsockopt(side.socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
                connection.over = true;
                break;
            }
        }
    }
}

}  // namespace corvane::flakyhost
