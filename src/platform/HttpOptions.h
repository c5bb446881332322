#pragma once

#include <cstdint>
#include <string>

#include "platform/NetworkOptions.h"

namespace corvane {

// What every request of a client gets, whether it runs alone (Http) or beside others
// (HttpRequests). The options libcurl keeps on a handle are set in one place,
// applyRequestOptions (HttpCurl.h); the read time-out and the stall rule are kept by the loop
// that drives the requests.
struct HttpOptions {
    long connectTimeoutMs = 0;  // 0: no limit
    // The longest wait for the next byte of a reply; 0: no limit.
    long readTimeoutMs = 0;
    std::string userAgent;
    // The CA certificates (PEM) an https host's certificate must chain to, in place of the
    // system's store; empty: the system's store. Verification is never turned off.
    std::string caFile;
    // A transfer whose connection delivers fewer than `stallMinBytes` within a window of
    // `stallWindowMs` has stalled, however often single bytes arrive; 0 switches the rule off.
    std::uint64_t stallMinBytes = 0;
    long stallWindowMs = 0;
    // The proxy and the speed cap shared with the run's other connections.
    NetworkOptions network;
};

}  // namespace corvane
