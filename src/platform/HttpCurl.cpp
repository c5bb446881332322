#include "platform/HttpCurl.h"

#include "platform/Http.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

namespace corvane {

namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (result != CURLE_OK) {
            throw HttpTransferError(std::string("cannot initialise libcurl: ") +
                                    curl_easy_strerror(result));
        }
    });
}

}  // namespace

CurlEasy::CurlEasy() {
    initialiseCurlOnce();
    handle_ = curl_easy_init();
    if (handle_ == nullptr) {
        throw HttpTransferError("cannot create a libcurl handle");
    }
}

CurlEasy::~CurlEasy() {
    curl_easy_cleanup(handle_);
}

CurlMulti::CurlMulti() {
    initialiseCurlOnce();
    handle_ = curl_multi_init();
    if (handle_ == nullptr) {
        throw HttpTransferError("cannot create a libcurl multi handle");
    }
}

CurlMulti::~CurlMulti() {
    curl_multi_cleanup(handle_);
}

CurlTransfer::CurlTransfer(const CurlMulti& multi, const CurlEasy& easy)
    : multi_(multi.get()), easy_(easy.get()) {
    const CURLMcode result = curl_multi_add_handle(multi_, easy_);
    if (result != CURLM_OK) {
        throw HttpTransferError(std::string("cannot start a transfer: ") +
                                curl_multi_strerror(result));
    }
}

CurlTransfer::~CurlTransfer() {
    curl_multi_remove_handle(multi_, easy_);
}

void applyNetworkOptions(CURL* handle, const NetworkOptions& options) {
    if (!options.proxy.empty()) {
        curl_easy_setopt(handle, CURLOPT_PROXY, options.proxy.c_str());
        // An https proxy proves who it is, as an https host does.
        curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    }
    long buffer = kReceiveBufferBytes;
    if (options.rateCap) {
        constexpr long kLeastBuffer = 16 * 1024;
        const auto eighth = static_cast<long>(
            std::min<std::uint64_t>(options.rateCap->bytesPerSecond() / 8, kReceiveBufferBytes));
        buffer = std::max(kLeastBuffer, eighth);
    }
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, buffer);
}

CurlRatePacer::CurlRatePacer(CURL* handle, std::shared_ptr<RateCap> cap)
    : handle_(handle), cap_(std::move(cap)) {}

void CurlRatePacer::received(std::size_t bytes) {
    if (!cap_) {
        return;
    }
    cap_->take(bytes);
    if (!paused_ && cap_->secondsToWait() > 0) {
        curl_easy_pause(handle_, CURLPAUSE_RECV);
        paused_ = true;
    }
}

double CurlRatePacer::pace() {
    if (!cap_) {
        return -1;
    }
    const double wait = cap_->secondsToWait();
    if (wait > 0) {
        if (!paused_) {
            // Another connection of the run spent the cap.
            curl_easy_pause(handle_, CURLPAUSE_RECV);
            paused_ = true;
        }
        return wait;
    }
    if (paused_) {
        paused_ = false;
        // Bytes libcurl held back may reach the write callback, and pause it again, before
        // this returns.
        curl_easy_pause(handle_, CURLPAUSE_CONT);
    }
    return paused_ ? cap_->secondsToWait() : -1;
}

}  // namespace corvane
