#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A body as it begins.
struct BodyHead {
    std::int64_t announced = 0;  // the bytes of this body; 0: none announced
    // Where this body begins in the file: the offset asked for when the host sends only the
    // rest, 0 when it sends the file whole.
    std::uint64_t from = 0;
    // What names this version of the file on the host (its ETag, else its Last-Modified);
    // empty when the host gives neither.
    std::string validator;
    // An error reply: its body is the host's page, no byte of the file.
    bool errorReply = false;
    // Of a part of the file: the whole file's bytes; 0 when the host sent it whole or did not
    // say.
    std::uint64_t whole = 0;
};

// The events of one fetched body, raised inside BodyFeed::wait() on the fetching thread: begin
// with its head, the bytes as they come with the count so far after each piece, end once it is
// over (on every path once begun). An exception thrown by a handler ends that fetch; wait()
// reports it as the fetch's failure.
class BodyEvents {
  public:
    virtual ~BodyEvents() = default;
    virtual void begin(const BodyHead& head) = 0;
    virtual void data(const char* data, std::size_t size) = 0;
    virtual void work(std::int64_t countSoFar) = 0;
    virtual void end() = 0;
};

// What to fetch: the body at `address`, or only its bytes from `from` on while the host's file
// is still the one `validator` names (else the host sends it whole).
struct BodyRequest {
    std::string address;
    std::uint64_t from = 0;
    std::string validator;
    // The last byte asked for; none: to the end.
    std::optional<std::uint64_t> through{};
};

// Where the update's bodies come from: several fetches in flight at once, each raising its
// own events.
class BodyFeed {
  public:
    virtual ~BodyFeed() = default;

    // How many fetches may be in flight at once (1: one after another).
    virtual std::size_t mostInFlight() const = 0;
    // Starts a fetch; `events` must stay until wait() reported its end, or it was abandoned.
    virtual void start(const BodyRequest& request, BodyEvents& events) = 0;

    struct Ended {
        BodyEvents* events;
        // What the fetch failed with (an error status, a broken transfer, the cancel's
        // disconnect, what a handler threw); null when the body came whole.
        std::exception_ptr failure;
    };
    // Lets the fetches in flight go on for a while, raising their events; returns those that
    // ended meanwhile (maybe none). Returns at once when none is in flight.
    virtual std::vector<Ended> wait() = 0;
    // Stops a fetch where it stands; it raises nothing more.
    virtual void abandon(BodyEvents& events) = 0;
};

}  // namespace corvane
