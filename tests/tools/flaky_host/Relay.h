#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "DelayLine.h"
#include "FaultBook.h"
#include "RateLimiter.h"
#include "RelayOptions.h"

namespace corvane::flakyhost {

// The relay cannot listen or find its upstream host.
class RelayError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct RelayStats {
    std::uint64_t connections = 0;  // accepted from clients
    std::uint64_t requests = 0;     // request heads seen, 503-answered ones included
    std::uint64_t faults = 0;       // faults fired
};

// A TCP relay on 127.0.0.1 toward one upstream host, with latency each way, a shared rate cap
// toward the clients and fault rules applied to HTTP responses. One thread runs every
// connection with poll(), so a few hundred connections cost no threads. A second listener
// takes control lines (see ControlCommands.h).
class Relay {
  public:
    using Clock = std::chrono::steady_clock;

    // Listens on two free loopback ports at once; throws RelayError.
    explicit Relay(const RelayOptions& options);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    int port() const { return port_; }
    int controlPort() const { return controlPort_; }

    // Relays until stop(); on the calling thread.
    void run();
    // Ends run() soon; safe from any thread and from a signal handler.
    void stop();

    // These three act on pieces read from now on.
    void setRules(std::vector<FaultRule> rules) { book_.replace(std::move(rules)); }
    void setDelay(std::chrono::milliseconds delay) { delay_ = delay; }
    // Only from run()'s thread (the control lines run there).
    void setRate(std::uint64_t bytesPerSecond) { limiter_.setRate(bytesPerSecond, Clock::now()); }
    RelayStats stats() const;

  private:
    struct Side;
    struct Connection;
    struct ControlConnection;

    void acceptClients();
    void acceptControl();
    void serveControl(ControlConnection& control, short events);
    void readFromClient(Connection& connection, Clock::time_point now);
    void readFromUpstream(Connection& connection, Clock::time_point now);
    void takeClientBytes(Connection& connection, const char* data, std::size_t size,
                         Clock::time_point now);
    void takeUpstreamBytes(Connection& connection, const char* data, std::size_t size,
                           Clock::time_point now);
    void closeUpstream(Connection& connection);
    void pump(Connection& connection, Clock::time_point now);
    void pumpSide(Connection& connection, Side& side, bool towardClient, Clock::time_point now);
    void handleEvents(Connection& connection, short clientEvents, short upstreamEvents,
                      Clock::time_point now);
    int pollTimeout(Clock::time_point now) const;

    int listener_ = -1;
    int controlListener_ = -1;
    int port_ = 0;
    int controlPort_ = 0;
    int wakePipe_[2] = {-1, -1};
    sockaddr_storage upstreamAddress_{};
    socklen_t upstreamAddressLength_ = 0;

    std::atomic<bool> stopping_{false};
    std::atomic<Clock::duration> delay_;
    const bool opaque_;
    RateLimiter limiter_;
    FaultBook book_;
    std::atomic<std::uint64_t> connectionCount_{0};
    std::atomic<std::uint64_t> requestCount_{0};

    std::list<std::unique_ptr<Connection>> connections_;
    std::list<std::unique_ptr<ControlConnection>> controls_;
};

}  // namespace corvane::flakyhost
