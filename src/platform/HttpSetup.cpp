/*
 * Builds ready-configured HTTP clients and the option set for worker transfers. A plain client
 * takes its two time-outs from the caller, while worker clients get theirs from the constants that
 * workerHttpOptions gathers, so a limit changed there reaches each worker client made here.
 */
#include "platform/HttpSetup.h"

namespace corvane {

std::unique_ptr<Http> createHttp(const std::string& userAgent, long connectTimeoutMs,
                                 long readTimeoutMs) {
    auto client = std::make_unique<Http>();
    client->setConnectTimeoutMs(connectTimeoutMs);
    client->setReadTimeoutMs(readTimeoutMs);
    client->setUserAgent(userAgent);
    return client;
}

HttpOptions workerHttpOptions(const std::string& userAgent, const std::string& caFile,
                              const NetworkOptions& network) {
    return HttpOptions{.connectTimeoutMs = kWorkerConnectTimeoutMs,
                       .readTimeoutMs = kWorkerReadTimeoutMs,
                       .userAgent = userAgent,
                       .caFile = caFile,
                       .stallMinBytes = kWorkerStallMinBytes,
                       .stallWindowMs = kWorkerStallWindowMs,
                       .network = network};
}

std::unique_ptr<Http> createWorkerHttp(const std::string& userAgent, HttpWorkEvents& events) {
    auto client = std::make_unique<Http>();
    client->setOptions(workerHttpOptions(userAgent, {}));
    // The three handlers hold `events` by reference, not by copy, so it must stay alive for as
    // long as this client can run a transfer.
    client->onWorkBegin = [&events](std::int64_t announced) { events.httpWorkBegin(announced); };
    client->onWork = [&events](std::int64_t countSoFar) { events.httpWork(countSoFar); };
    client->onWorkEnd = [&events] { events.httpWorkEnd(); };
    return client;
}

}  // namespace corvane
