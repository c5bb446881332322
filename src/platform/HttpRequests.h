#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Http.h"
#include "platform/HttpOptions.h"

namespace corvane {

class Clock;

// How many of a worker's requests are in flight together unless a setting says otherwise.
inline constexpr int kDefaultRequestsInFlight = 32;

// The events of one request of HttpRequests, raised on the thread that calls wait(): begin
// with the reply's head once it is read (error replies too), the bytes of a successful body as
// they come, work with the count so far, end once the body is over (on every path once begun).
// An exception thrown by a handler ends that request; wait() reports it as its failure.
class HttpRequestEvents {
  public:
    virtual ~HttpRequestEvents() = default;
    virtual void begin(const HttpReplyHead& head) = 0;
    virtual void data(const char* data, std::size_t size) = 0;
    virtual void work(std::int64_t countSoFar) = 0;
    virtual void end() = 0;
};

// The part of a resource a request asks for: from byte `from` on, and only while the
// resource still matches `ifRange` (its ETag or Last-Modified); else the host sends it whole.
struct HttpRange {
    std::uint64_t from = 0;
    std::string ifRange;
    // The last byte asked for; none: to the end.
    std::optional<std::uint64_t> through{};
};

// Several GETs in flight together over reused connections: HTTP/2 streams where an https host
// offers it, several keep-alive HTTP/1.1 connections otherwise. One thread starts requests and
// drives them with wait(); only disconnect() may come from another.
class HttpRequests {
  public:
    HttpRequests(const HttpOptions& options, std::size_t mostInFlight, const Clock& clock);
    ~HttpRequests();
    HttpRequests(const HttpRequests&) = delete;
    HttpRequests& operator=(const HttpRequests&) = delete;

    std::size_t mostInFlight() const;
    std::size_t inFlight() const;

    // Starts a GET of `url`, whose events go to `events` until wait() reports it over or it is
    // abandoned. At most mostInFlight() at once. After a disconnect it fails at once.
    void start(const std::string& url, HttpRequestEvents& events, const HttpRange& range = {});

    struct Finished {
        HttpRequestEvents* events;
        // Null when the body came whole with a 2xx status; else HttpStatusError,
        // HttpTransferError (HttpTlsError), or what a handler threw.
        std::exception_ptr failure;
    };
    // Lets the requests in flight run, raising their events, until one is over or the network
    // had something for them (at most about a second); returns those that are over, maybe none.
    // Returns at once when none is in flight.
    std::vector<Finished> wait();
    // Ends the request of `events` where it stands; it raises nothing more.
    void abandon(HttpRequestEvents& events);

    // Any thread: every request in flight ends at once as disconnected, and so does every
    // later one.
    void disconnect();
    // Any thread: a wait() in progress returns soon, so that its thread can start what came
    // meanwhile.
    void wakeUp();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
