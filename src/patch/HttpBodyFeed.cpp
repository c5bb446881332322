/*
 * Connects body events to HTTP requests through one relay per body, held in a map under the
 * address of its events. A relay has to live until its request has finished or been abandoned,
 * because the request reports to it.
 */
#include "patch/HttpBodyFeed.h"

#include <utility>

namespace corvane {

void HttpBodyFeed::Relay::begin(const HttpReplyHead& head) {
    // A 206 that names no start counts as a body from byte 0, as a 200 does.
    const bool rest = head.status == 206 && head.rangeStart.has_value();
    body_.begin(BodyHead{.announced = head.announced,
                         .from = rest ? *head.rangeStart : 0,
                         .validator = !head.etag.empty() ? head.etag : head.lastModified,
                         .errorReply = head.status < 200 || head.status > 299,
                         .whole = rest ? head.wholeSize.value_or(0) : 0});
}

HttpBodyFeed::~HttpBodyFeed() {
    for (auto& [events, relay] : relays_) {
        // Has to happen before the map destroys the relays.
        requests_.abandon(*relay);
    }
}

void HttpBodyFeed::start(const BodyRequest& request, BodyEvents& events) {
    auto relay = std::make_unique<Relay>(events);
    requests_.start(
        request.address, *relay,
        HttpRange{.from = request.from, .ifRange = request.validator, .through = request.through});
    relays_[&events] = std::move(relay);
}

std::vector<BodyFeed::Ended> HttpBodyFeed::wait() {
    std::vector<Ended> ended;
    for (const HttpRequests::Finished& finished : requests_.wait()) {
        // The cast holds only for requests started by this feed, which hand over a Relay. The body
        // is fetched first, since erasing destroys the relay.
        BodyEvents& body = static_cast<Relay*>(finished.events)->body();
        ended.push_back(Ended{&body, finished.failure});
        relays_.erase(&body);
    }
    return ended;
}

void HttpBodyFeed::abandon(BodyEvents& events) {
    const auto found = relays_.find(&events);
    // Events that are unknown or already finished are ignored.
    if (found != relays_.end()) {
        requests_.abandon(*found->second);
        relays_.erase(found);
    }
}

}  // namespace corvane
