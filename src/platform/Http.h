#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/NetworkOptions.h"

#include "platform/HttpOptions.h"

namespace corvane {

class Clock;

// The head of a reply, as its body begins.
struct HttpReplyHead {
    int status = 0;
    std::int64_t announced = 0;             // Content-Length; 0 when none
    std::optional<long> retryAfterSeconds;  // in seconds only: a date there counts as none
    std::string etag;
    std::string lastModified;
    // Of a 206 reply: where its body begins in the whole resource, and the whole's size.
    std::optional<std::uint64_t> rangeStart;
    std::optional<std::uint64_t> wholeSize;
};

// The server answered with a status that is not 2xx (a redirect included).
class HttpStatusError : public std::runtime_error {
  public:
    HttpStatusError(int code, const std::string& url,
                    std::optional<long> retryAfterSeconds = std::nullopt);
    int code() const { return code_; }
    // The reply's Retry-After, when it gave one in seconds.
    std::optional<long> retryAfterSeconds() const { return retryAfterSeconds_; }

  private:
    int code_;
    std::optional<long> retryAfterSeconds_;
};

// Any other failure of a request: refused, name lookup, time-out, broken transfer,
// disconnect, a body larger than allowed.
class HttpTransferError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The host could not be reached at all: its name is unknown or the connection was refused.
class HttpUnreachableError : public HttpTransferError {
  public:
    using HttpTransferError::HttpTransferError;
};

// The host's certificate or the secure channel was refused: trying again changes nothing.
class HttpTlsError : public HttpTransferError {
  public:
    using HttpTransferError::HttpTransferError;
};

// A body larger than the client accepts (setMaxBodyBytes).
class HttpBodyTooLargeError : public HttpTransferError {
  public:
    using HttpTransferError::HttpTransferError;
};

// Receives a response body chunk by chunk. An exception thrown here ends the request and
// reaches the caller of the GET unchanged.
using HttpBodySink = std::function<void(const char* data, std::size_t size)>;

// One HTTP client: one connection handle, used by one thread at a time, except for
// disconnect(), which any thread may call.
class Http {
  public:
    Http();
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Every option of HttpOptions at once; the setters below change one each.
    void setOptions(const HttpOptions& options);
    const HttpOptions& options() const;

    // 0 means no limit.
    void setConnectTimeoutMs(long ms);
    // The longest wait for the next byte of a reply; 0 means no limit.
    void setReadTimeoutMs(long ms);
    void setUserAgent(const std::string& agent);
    // The CA certificates (PEM) an https host's certificate must chain to, in place of the
    // system's store; empty: the system's store. Verification is never turned off.
    void setCaFile(const std::string& file);
    // A body larger than this fails with HttpBodyTooLargeError; 0 means no limit.
    void setMaxBodyBytes(std::uint64_t bytes);
    // The longest a whole request may take, connect included; 0 means no limit.
    void setDeadlineMs(long ms);
    // A transfer whose connection delivers fewer than `minBytes` within a window of
    // `windowMs` has stalled, however often single bytes arrive; 0 switches the rule off.
    void setStallRule(std::uint64_t minBytes, long windowMs);
    // The clock of the deadline and the stall rule; the system's monotonic clock by default.
    // It must outlive the client.
    void setClock(const Clock& clock);
    // Header lines ("Name: value") sent with every request from now on; empty: none of ours.
    void setRequestHeaders(std::vector<std::string> lines);
    const std::vector<std::string>& requestHeaders() const;
    // The player's proxy and the run's shared speed cap (NetworkOptions); by default no proxy
    // of its own (the environment's) and no cap.
    void setNetwork(const NetworkOptions& options);

    // Work events, raised on the calling thread for every response body read, error bodies
    // included: begin with the announced size (0 when none), work with the count read so
    // far, end once the body is over, on every path once begin was raised. An exception
    // thrown by a handler ends the request and reaches the caller of the GET unchanged.
    std::function<void(std::int64_t announced)> onWorkBegin;
    std::function<void(std::int64_t countSoFar)> onWork;
    std::function<void()> onWorkEnd;

    // GET a text resource: the body's bytes as they are.
    std::string getText(const std::string& url);
    // GET into a sink as the body arrives.
    void get(const std::string& url, const HttpBodySink& sink);

    // Breaks the transfer in progress at once (a stalled one too); when none is in progress,
    // the next one to start fails at its start. Safe from any thread.
    void disconnect();

    // The request path as sent: backslashes before any "?" or "#" become slashes; blanks and
    // bytes outside printable ASCII are percent-encoded; a double slash stays.
    static std::string encodeUrl(const std::string& url);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// For its lifetime, a client's requests ask every cache on the way to revalidate what it keeps:
// for the files a host replaces in place. The headers before it come back at its end.
class RevalidatedRequests {
  public:
    explicit RevalidatedRequests(Http& http);
    ~RevalidatedRequests();
    RevalidatedRequests(const RevalidatedRequests&) = delete;
    RevalidatedRequests& operator=(const RevalidatedRequests&) = delete;

  private:
    Http& http_;
    std::vector<std::string> before_;
};

// For its lifetime, a client's requests raise no work events: for the requests of a task's own
// bookkeeping, which no bar follows. The handlers before it come back at its end.
class UnseenTransfers {
  public:
    explicit UnseenTransfers(Http& http);
    ~UnseenTransfers();
    UnseenTransfers(const UnseenTransfers&) = delete;
    UnseenTransfers& operator=(const UnseenTransfers&) = delete;

  private:
    Http& http_;
    std::function<void(std::int64_t announced)> workBegin_;
    std::function<void(std::int64_t countSoFar)> work_;
    std::function<void()> workEnd_;
};

}  // namespace corvane
