/*
 * Counts body bytes across the pieces of a response to place its fault. expect() has to come
 * before the response's first piece, as it restarts the count, and an armed fault is returned at
 * most once.
 */
#include "ResponseWatch.h"

#include <algorithm>

namespace corvane::flakyhost {

void ResponseWatch::expect(std::optional<ArmedFault> fault) {
    fault_ = std::move(fault);
    inHead_ = true;
    headEndMatched_ = 0;
    bodyBytes_ = 0;
}

std::optional<ResponseWatch::FaultPoint> ResponseWatch::scan(const char* data, std::size_t size) {
    static constexpr char kHeadEnd[] = "\r\n\r\n";
    std::size_t at = 0;
    while (inHead_ && at < size) {
        const char byte = data[at++];
        if (byte == kHeadEnd[headEndMatched_]) {
            inHead_ = ++headEndMatched_ < 4;
        } else {
            headEndMatched_ = byte == '\r' ? 1 : 0;
        }
    }
    if (inHead_ || !fault_) {
        bodyBytes_ += size - at;
        return std::nullopt;
    }
    // Body bytes still to pass before the fault: with afterBytes 100 and 80 counted, this is 20,
    // so a 50-byte piece fires at offset 20.
    const std::uint64_t toFault =
        fault_->rule.afterBytes - std::min(fault_->rule.afterBytes, bodyBytes_);
    if (toFault > size - at) {
        bodyBytes_ += size - at;
        return std::nullopt;
    }
    at += static_cast<std::size_t>(toFault);
    bodyBytes_ += toFault;
    FaultPoint point{std::move(*fault_), at};
    fault_.reset();
    bodyBytes_ += size - at;
    return point;
}

}  // namespace corvane::flakyhost
