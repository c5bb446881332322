#pragma once

#include <map>
#include <memory>
#include <vector>

#include "patch/BodyFeed.h"
#include "platform/HttpRequests.h"

namespace corvane {

// The update's bodies from the worker's requests in flight together.
class HttpBodyFeed : public BodyFeed {
  public:
    explicit HttpBodyFeed(HttpRequests& requests) : requests_(requests) {}
    ~HttpBodyFeed() override;

    std::size_t mostInFlight() const override { return requests_.mostInFlight(); }
    void start(const BodyRequest& request, BodyEvents& events) override;
    std::vector<Ended> wait() override;
    void abandon(BodyEvents& events) override;

  private:
    // Hands a request's events on to the body's, its head as the feed tells it.
    class Relay : public HttpRequestEvents {
      public:
        explicit Relay(BodyEvents& body) : body_(body) {}
        BodyEvents& body() const { return body_; }
        void begin(const HttpReplyHead& head) override;
        void data(const char* data, std::size_t size) override { body_.data(data, size); }
        void work(std::int64_t countSoFar) override { body_.work(countSoFar); }
        void end() override { body_.end(); }

      private:
        BodyEvents& body_;
    };

    HttpRequests& requests_;
    std::map<BodyEvents*, std::unique_ptr<Relay>> relays_;
};

}  // namespace corvane
