#include "patch/HttpBodyFeed.h"

#include "support/ScopeExit.h"

namespace corvane {

void HttpBodyFeed::fetch(const std::string& address, BodyEvents& events) {
    fetching_ = &events;
    const ScopeExit done([this] { fetching_ = nullptr; });
    client_.get(address,
                [&events](const char* data, std::size_t size) { events.data(data, size); });
}

bool HttpBodyFeed::forwardBegin(std::int64_t announced) {
    if (fetching_ == nullptr) {
        return false;
    }
    fetching_->begin(announced);
    return true;
}

bool HttpBodyFeed::forwardWork(std::int64_t countSoFar) {
    if (fetching_ == nullptr) {
        return false;
    }
    fetching_->work(countSoFar);
    return true;
}

bool HttpBodyFeed::forwardEnd() {
    if (fetching_ == nullptr) {
        return false;
    }
    fetching_->end();
    return true;
}

}  // namespace corvane
