#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "FaultBook.h"

namespace corvane::flakyhost {

// Follows the response toward a client and finds where its armed fault falls: after the head
// and `afterBytes` body bytes. The relay forwards one request at a time per connection (its
// clients do not pipeline), so the bytes from upstream after a request belong to its response.
class ResponseWatch {
  public:
    // A request went upstream: what comes back next is its response, exposed to `fault`.
    void expect(std::optional<ArmedFault> fault);
    // Reads the next `size` bytes from upstream. When the armed fault falls within them,
    // returns it and how many of them come before it, and disarms.
    struct FaultPoint {
        ArmedFault fault;
        std::size_t offset;
    };
    std::optional<FaultPoint> scan(const char* data, std::size_t size);

  private:
    std::optional<ArmedFault> fault_{};
    bool inHead_ = false;
    int headEndMatched_ = 0;  // bytes of "\r\n\r\n" seen at the end so far
    std::uint64_t bodyBytes_ = 0;
};

}  // namespace corvane::flakyhost
