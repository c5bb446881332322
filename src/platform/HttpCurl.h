#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/Http.h"
#include "platform/HttpOptions.h"
#include "platform/NetworkOptions.h"

namespace corvane {

// Owns one libcurl easy handle; libcurl is initialised for the process on first use.
class CurlEasy {
  public:
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    CURL* get() const { return handle_; }

  private:
    CURL* handle_;
};

// Owns one libcurl multi handle. It keeps the connection cache, so connections are reused
// from one transfer to the next.
class CurlMulti {
  public:
    CurlMulti();
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    CURLM* get() const { return handle_; }

  private:
    CURLM* handle_;
};

// An easy handle attached to a multi handle for one transfer; detaching it ends the transfer
// if it still runs.
class CurlTransfer {
  public:
    CurlTransfer(const CurlMulti& multi, const CurlEasy& easy);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

  private:
    CURLM* multi_;
    CURL* easy_;
};

// The receive buffer of a handle without a cap: large reads keep a fast link cheap.
inline constexpr long kReceiveBufferBytes = 256 * 1024;

// The one place where a libcurl handle gets the player's network options, after its other
// options: the proxy (none set: libcurl reads the environment's proxy variables) and, under a
// cap, a receive buffer of an eighth of a second at the cap, so that one read never takes the
// shared bucket far into debt. Every handle of the launcher and its tools goes through here.
void applyNetworkOptions(CURL* handle, const NetworkOptions& options);

// Holds one handle's reception while the run's cap is spent. The handle's write callback calls
// received() with each body chunk: libcurl reads many chunks in one round of its work, so the
// pause must come from there. The loop that drives the handle calls pace() after each round,
// on the same thread, to resume the handle once the cap allows.
class CurlRatePacer {
  public:
    // No cap: both calls do nothing.
    CurlRatePacer(CURL* handle, std::shared_ptr<RateCap> cap);
    CurlRatePacer(const CurlRatePacer&) = delete;
    CurlRatePacer& operator=(const CurlRatePacer&) = delete;

    // Counts a chunk into the cap; pauses the handle's reception when the cap is spent.
    void received(std::size_t bytes);
    // Resumes a paused handle once the cap holds bytes again. Returns the seconds the loop may
    // sleep before it calls again (the cap's wait), or a negative number while the handle reads.
    double pace();
    bool paused() const { return paused_; }

  private:
    CURL* handle_;
    std::shared_ptr<RateCap> cap_;
    bool paused_ = false;
};

// Sets the options every request gets on `handle` (after a reset): its address as sent, the
// protocols, no redirects, the connect time-out, the user agent, the certificate checks, and
// the player's network options (applyNetworkOptions).
void applyRequestOptions(CURL* handle, const std::string& url, const HttpOptions& options);

// A 2xx status: the body is the resource asked for.
inline bool isSuccessStatus(long status) {
    return status >= 200 && status < 300;
}

// What failed, in a few words, with libcurl's detail when it gave one.
std::string describeCurlResult(CURLcode result, const char* detail);
// The host's certificate or the secure channel was refused.
bool isTlsFailure(CURLcode result);
// The failure a finished transfer's result stands for.
[[noreturn]] void throwCurlFailure(CURLcode result, const std::string& url, const char* detail);

// Reads one header line of a reply into `head`: a status line begins a new head (after an
// interim 1xx reply too). True when the line ends the head of a final reply.
bool readReplyHeaderLine(std::string_view line, HttpReplyHead& head);

}  // namespace corvane
