// A client that sees the flaky host's bytes exactly as they arrive, and how a connection ends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace corvane::testkit {

struct RawResponse {
    std::string head;  // up to and with the blank line
    std::string body;
};

// How a connection ended after the bytes it gave.
struct RawEnding {
    std::string bytes;
    bool reset = false;  // a reset rather than an orderly close

    std::string body() const { return bytes.substr(bytes.find("\r\n\r\n") + 4); }
};

class RawClient {
  public:
    explicit RawClient(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("raw client: cannot connect");
        }
    }
    ~RawClient() { ::close(socket_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void get(const std::string& target) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(socket_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
            throw std::runtime_error("raw client: cannot send");
        }
    }

    // One response with a Content-Length, from a keep-alive connection.
    RawResponse readResponse() {
        std::size_t end;
        while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
            receiveOrThrow();
        }
        RawResponse response{pending_.substr(0, end + 4), ""};
        pending_.erase(0, end + 4);
        const std::size_t length = contentLength(response.head);
        while (pending_.size() < length) {
            receiveOrThrow();
        }
        response.body = pending_.substr(0, length);
        pending_.erase(0, length);
        return response;
    }

    // Everything until the relay closes or resets the connection.
    RawEnding readToEnd() {
        RawEnding ending{std::move(pending_)};
        pending_.clear();
        for (;;) {
            const ssize_t count = receive();
            if (count < 0) {
                ending.reset = errno == ECONNRESET;
                return ending;
            }
            if (count == 0) {
                ending.bytes += pending_;
                return ending;
            }
            ending.bytes += pending_;
            pending_.clear();
        }
    }

    // Reads `count` bytes more than it already holds.
    std::string readBytes(std::size_t count) {
        while (pending_.size() < count) {
            receiveOrThrow();
        }
        std::string bytes = pending_.substr(0, count);
        pending_.erase(0, count);
        return bytes;
    }

    // Whether nothing at all arrives within `wait`: for a stall that has no end to wait for.
    bool staysQuiet(std::chrono::milliseconds wait) {
        pollfd ready{socket_, POLLIN, 0};
        return pending_.empty() && ::poll(&ready, 1, static_cast<int>(wait.count())) == 0;
    }

  private:
    static std::size_t contentLength(const std::string& head) {
        const std::size_t at = head.find("Content-Length: ");
        return at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 16, nullptr, 10);
    }

    // Appends what arrives to pending_: the count, 0 at the end, -1 on an error (errno).
    ssize_t receive() {
        pollfd ready{socket_, POLLIN, 0};
        if (::poll(&ready, 1, 10'000) <= 0) {
            throw std::runtime_error("raw client: nothing within 10 s");
        }
        char block[65536];
        const ssize_t count = ::recv(socket_, block, sizeof block, 0);
        if (count > 0) {
            pending_.append(block, static_cast<std::size_t>(count));
        }
        return count;
    }

    void receiveOrThrow() {
        if (receive() <= 0) {
            throw std::runtime_error("raw client: connection ended early");
        }
    }

    int socket_;
    std::string pending_;
};

}  // namespace corvane::testkit
