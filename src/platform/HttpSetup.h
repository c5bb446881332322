#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Http.h"
#include "platform/HttpOptions.h"

// How the launcher sets up its HTTP clients.
namespace corvane {

// The workers' time-outs: a stalled host must not hang a run; cancel still breaks a transfer
// at once.
inline constexpr long kWorkerConnectTimeoutMs = 5000;
inline constexpr long kWorkerReadTimeoutMs = 30000;
// Fewer bytes than this over the window (under 1 KB/s for 30 s) is a stall, however regularly
// single bytes come: the try fails, and the update tries again.
inline constexpr std::uint64_t kWorkerStallMinBytes = 30 * 1024;
inline constexpr long kWorkerStallWindowMs = 30000;

// The events of a worker's transfers, on the worker's own thread.
class HttpWorkEvents {
  public:
    virtual ~HttpWorkEvents() = default;
    virtual void httpWorkBegin(std::int64_t announced) = 0;
    virtual void httpWork(std::int64_t countSoFar) = 0;
    virtual void httpWorkEnd() = 0;
};

// The options of a worker's requests: its time-outs and stall rule, the build's user agent and
// CA file, the player's proxy and the run's cap.
HttpOptions workerHttpOptions(const std::string& userAgent, const std::string& caFile,
                              const NetworkOptions& network = {});

// A client that names itself with the build's user agent and gives up on a silent host.
std::unique_ptr<Http> createHttp(const std::string& userAgent, long connectTimeoutMs,
                                 long readTimeoutMs);
// A client with the workers' time-outs and the build's user agent, reporting to `events`.
std::unique_ptr<Http> createWorkerHttp(const std::string& userAgent, HttpWorkEvents& events);

}  // namespace corvane
