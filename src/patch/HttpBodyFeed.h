#pragma once

#include <cstdint>
#include <string>

#include "patch/BodyFeed.h"
#include "platform/Http.h"

namespace corvane {

// The update's bodies from the worker's HTTP client. The client's work events reach the
// worker, which hands them on here: while a body of this feed is fetched they are its events.
class HttpBodyFeed : public BodyFeed {
  public:
    explicit HttpBodyFeed(Http& client) : client_(client) {}

    void fetch(const std::string& address, BodyEvents& events) override;

    // From the client's work events; false when no body of this feed is being fetched.
    bool forwardBegin(std::int64_t announced);
    bool forwardWork(std::int64_t countSoFar);
    bool forwardEnd();

  private:
    Http& client_;
    BodyEvents* fetching_ = nullptr;
};

}  // namespace corvane
