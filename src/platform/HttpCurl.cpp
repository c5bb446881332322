#include "platform/HttpCurl.h"

#include "platform/Http.h"

#include <mutex>
#include <string>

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

}  // namespace corvane
