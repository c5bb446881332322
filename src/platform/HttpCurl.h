#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "platform/Http.h"
#include "platform/HttpOptions.h"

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

// Sets the options every request gets on `handle` (after a reset): its address as sent, the
// protocols, no redirects, the connect time-out, the user agent, the certificate checks.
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
