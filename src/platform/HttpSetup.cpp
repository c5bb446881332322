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

std::unique_ptr<Http> createWorkerHttp(const std::string& userAgent, HttpWorkEvents& events) {
    auto client = createHttp(userAgent, kWorkerConnectTimeoutMs, kWorkerReadTimeoutMs);
    client->setStallRule(kWorkerStallMinBytes, kWorkerStallWindowMs);
    client->onWorkBegin = [&events](std::int64_t announced) { events.httpWorkBegin(announced); };
    client->onWork = [&events](std::int64_t countSoFar) { events.httpWork(countSoFar); };
    client->onWorkEnd = [&events] { events.httpWorkEnd(); };
    return client;
}

}  // namespace corvane
