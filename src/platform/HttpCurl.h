#pragma once

#include <curl/curl.h>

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

}  // namespace corvane
