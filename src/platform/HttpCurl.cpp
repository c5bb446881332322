/*
 * Wraps libcurl for HTTP clients: handles owned by scope, common request options, reply headers
 * parsed into HttpReplyHead, result codes turned into exceptions, and reception held to a shared
 * rate cap. Creating a handle initialises libcurl; applyRequestOptions then prepares it and ends
 * with applyNetworkOptions. While a transfer runs, header lines go through readReplyHeaderLine and
 * body chunks through CurlRatePacer::received, with pace() called between rounds to resume a held
 * handle. A failed result goes to throwCurlFailure, whose exception type tells the caller what
 * kind of failure it was.
 */
#include "platform/HttpCurl.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace corvane {

namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    // The flag counts as done only when the lambda returns, so after a failed initialisation the
    // next handle created tries again.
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
    // A throwing constructor means the destructor does not run, so cleanup is not reached with a
    // null handle.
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

// Keeps the raw handles only, so the CurlMulti and the CurlEasy must both outlive this object.
// When the add fails, the constructor throws and no removal follows.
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

namespace {

std::optional<std::string> headerText(std::string_view line, const char* name) {
    const std::size_t nameLength = std::strlen(name);
    // The size test comes first: it keeps the index and the compare inside the line, which need
    // not end in a null character.
    if (line.size() <= nameLength || line[nameLength] != ':' ||
        strncasecmp(line.data(), name, nameLength) != 0) {
        return std::nullopt;
    }
    std::string_view value = line.substr(nameLength + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t')) {
        value.remove_suffix(1);
    }
    return std::string(value);
}

std::optional<std::int64_t> headerNumber(std::string_view line, const char* name) {
    const std::optional<std::string> text = headerText(line, name);
    if (!text) {
        return std::nullopt;
    }
    try {
        // stoll stops at the first character after the digits, so "120 s" gives 120. A date such
        // as "Wed, 21 Oct" or a number out of range throws, and counts as no header.
        return std::stoll(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// "bytes FIRST-LAST/WHOLE" of a 206 reply.
void readContentRange(const std::string& value, HttpReplyHead& head) {
    unsigned long long first = 0;
    unsigned long long last = 0;
    unsigned long long whole = 0;
    if (std::sscanf(value.c_str(), "bytes %llu-%llu/%llu", &first, &last, &whole) == 3) {
        head.rangeStart = first;
        head.wholeSize = whole;
    } else if (std::sscanf(value.c_str(), "bytes %llu-%llu/*", &first, &last) == 2) {
        head.rangeStart = first;
    }
}

}  // namespace

void applyRequestOptions(CURL* handle, const std::string& url, const HttpOptions& options) {
    const std::string encoded = Http::encodeUrl(url);
    // libcurl copies string options, so the local string may go when this function returns.
    curl_easy_setopt(handle, CURLOPT_URL, encoded.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Without this libcurl would resolve "/../" and "/./" itself and ask for another path than the
    // one given.
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Signals act on the whole process, so libcurl must not use them for time-outs while other
    // threads run.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    if (!options.userAgent.empty()) {
        curl_easy_setopt(handle, CURLOPT_USERAGENT, options.userAgent.c_str());
    }
    // An https host must prove it is the one named: its certificate chains to a trusted CA
    // and names the host.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, options.caFile.c_str());
        // Clears the default certificate directory too; otherwise its authorities would be
        // accepted beside those of the file.
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    applyNetworkOptions(handle, options.network);
}

std::string describeCurlResult(CURLcode result, const char* detail) {
    std::string what;
    switch (result) {
        case CURLE_COULDNT_CONNECT:
            what = "connection refused";
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            what = "name lookup failed";
            break;
        case CURLE_OPERATION_TIMEDOUT:
            what = "time-out";
            break;
        case CURLE_PARTIAL_FILE:
            what = "body shorter than announced";
            break;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            what = "connection broken";
            break;
        case CURLE_GOT_NOTHING:
            what = "empty reply";
            break;
        default:
            what = curl_easy_strerror(result);
    }
    // The detail is the handle's error buffer, which stays empty when libcurl had nothing to add.
    if (detail != nullptr && detail[0] != '\0') {
        what += " (";
        what += detail;
        what += ")";
    }
    return what;
}

bool isTlsFailure(CURLcode result) {
    switch (result) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_USE_SSL_FAILED:
            return true;
        default:
            return false;
    }
}

void throwCurlFailure(CURLcode result, const std::string& url, const char* detail) {
    if (isTlsFailure(result)) {
        throw HttpTlsError(url + ": " + describeCurlResult(result, detail));
    }
    // A proxy whose name lookup failed is left out: it says nothing about the host, so it becomes
    // a plain HttpTransferError.
    if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT) {
        throw HttpUnreachableError(url + ": " + describeCurlResult(result, detail));
    }
    throw HttpTransferError(url + ": " + describeCurlResult(result, detail));
}

bool readReplyHeaderLine(std::string_view line, HttpReplyHead& head) {
    if (line.starts_with("HTTP/")) {
        const std::size_t blank = line.find(' ');
        // Starting afresh keeps the headers of an interim reply out of the final one.
        head = HttpReplyHead{};
        // In "HTTP/1.1 206 Partial Content" the blank is at 8, and atoi reads 206 and stops at the
        // next blank. A status line without a blank gives 0, which can never end a head below.
        head.status = blank == std::string_view::npos
                          ? 0
                          : std::atoi(std::string(line.substr(blank + 1)).c_str());
        return false;
    }
    if (auto seconds = headerNumber(line, "Retry-After")) {
        if (*seconds >= 0) {
            head.retryAfterSeconds = static_cast<long>(*seconds);
        }
        return false;
    }
    if (auto length = headerNumber(line, "Content-Length")) {
        head.announced = *length;
        return false;
    }
    if (auto tag = headerText(line, "ETag")) {
        head.etag = *tag;
        return false;
    }
    if (auto modified = headerText(line, "Last-Modified")) {
        head.lastModified = *modified;
        return false;
    }
    if (auto range = headerText(line, "Content-Range")) {
        readContentRange(*range, head);
        return false;
    }
    // The blank line after an interim reply, such as a 100, is not the end: the final status line
    // is still to come.
    return (line == "\r\n" || line == "\n") && head.status >= 200;
}

void applyNetworkOptions(CURL* handle, const NetworkOptions& options) {
    // An empty string given to CURLOPT_PROXY would switch off the environment's proxy as well, so
    // the option is left alone.
    if (!options.proxy.empty()) {
        curl_easy_setopt(handle, CURLOPT_PROXY, options.proxy.c_str());
        // An https proxy proves who it is, as an https host does.
        curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    }
    long buffer = kReceiveBufferBytes;
    if (options.rateCap) {
        constexpr long kLeastBuffer = 16 * 1024;
        // The smaller value is picked in 64 bits, before the cast, so a huge cap cannot overflow a
        // long. A cap of 1000000 bytes per second gives 125000; 100000 gives 12500, raised to
        // 16384.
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
    // The chunk is counted even when already paused; only the pause itself is not repeated.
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
        // Must be cleared before the resume: received() may run inside that call and set it again,
        // and clearing it afterwards would leave the handle paused with nothing to resume it.
        paused_ = false;
        // Bytes libcurl held back may reach the write callback, and pause it again, before
        // this returns.
        curl_easy_pause(handle_, CURLPAUSE_CONT);
    }
    return paused_ ? cap_->secondsToWait() : -1;
}

}  // namespace corvane
