#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

// The events of one fetched body, on the fetching thread: begin with the announced size (0:
// none), the bytes as they come with the count so far after each piece, end once it is over
// (on every path once begun). An exception thrown by a handler ends the fetch and reaches
// its caller.
class BodyEvents {
  public:
    virtual ~BodyEvents() = default;
    virtual void begin(std::int64_t announced) = 0;
    virtual void data(const char* data, std::size_t size) = 0;
    virtual void work(std::int64_t countSoFar) = 0;
    virtual void end() = 0;
};

// Where the update's bodies come from.
class BodyFeed {
  public:
    virtual ~BodyFeed() = default;
    // Fetches the body at `address`, raising its events on this thread. Throws what the fetch
    // failed with (an error status, a broken transfer, the cancel's disconnect).
    virtual void fetch(const std::string& address, BodyEvents& events) = 0;
};

}  // namespace corvane
