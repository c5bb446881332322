#include "platform/HttpRequests.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <list>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/Clock.h"
#include "platform/HttpCurl.h"

namespace corvane {

namespace {

// Connections to one host: enough to keep several HTTP/1.1 requests in flight, few enough that
// a release day's players leave the host connections to spare. Over HTTP/2 the requests are
// streams of one connection, and the requests beyond these wait for a connection over HTTP/1.1.
constexpr long kMostConnectionsPerHost = 8;

using SteadyTime = std::chrono::steady_clock;

// Caps a poll so that the read time-out and the stall rule are looked at even when libcurl
// has no timer of its own.
constexpr long kLongestPollMs = 1000;
// While the rate cap holds the requests, its clock is looked at this often.
constexpr long kCapPollStepMs = 10;

template <typename Requests>
auto findRequest(Requests& inFlight, const HttpRequestEvents& events) {
    return std::find_if(inFlight.begin(), inFlight.end(),
                        [&](const auto& request) { return request->events == &events; });
}

}  // namespace

struct HttpRequests::Impl {
    // One request in flight, on its own easy handle; the handle's callbacks find it through
    // their data pointer.
    struct Request {
        Impl* impl = nullptr;
        CurlEasy easy;
        // Holds the handle's reception while the run's cap is spent.
        std::unique_ptr<CurlRatePacer> pacer;
        std::string url;
        std::string rangeHeader;
        curl_slist* headers = nullptr;
        HttpRequestEvents* events = nullptr;
        HttpReplyHead head;
        std::int64_t received = 0;
        // Header and body bytes, for the stall rule.
        std::uint64_t bytesSeen = 0;
        double stallWindowStart = 0;
        std::uint64_t stallWindowBytes = 0;
        bool begun = false;
        bool connected = false;
        bool done = false;  // libcurl is through with it
        SteadyTime::time_point lastActivity;
        std::exception_ptr failure;  // set by the loop or a handler: the request is over
        char errorDetail[CURL_ERROR_SIZE] = {};

        ~Request() { curl_slist_free_all(headers); }
    };

    Impl(const HttpOptions& options, std::size_t mostInFlight, const Clock& clock)
        : options(options), mostInFlight(std::max<std::size_t>(1, mostInFlight)), clock(clock) {
        const long connections =
            std::min(static_cast<long>(this->mostInFlight), kMostConnectionsPerHost);
        curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, connections);
        curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, connections);
    }

    ~Impl() {
        for (auto& request : inFlight) {
            curl_multi_remove_handle(multi.get(), request->easy.get());
        }
    }

    const HttpOptions options;
    const std::size_t mostInFlight;
    const Clock& clock;
    CurlMulti multi;
    std::list<std::unique_ptr<Request>> inFlight;

    // Shared with disconnect(), which may come from any thread.
    std::mutex disconnectMutex;
    bool disconnected = false;

    bool isDisconnected() {
        std::lock_guard lock(disconnectMutex);
        return disconnected;
    }

    void configure(Request& request, const HttpRange& range);
    void finish(Request& request, CURLcode result);
    void raiseEnd(Request& request);
    void checkTime(Request& request);
    std::vector<Finished> takeFinished();
    double pace();
    long pollMs(double capWait) const;

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onConnected(void* self, char*, char*, int, int);
};

void HttpRequests::Impl::configure(Request& request, const HttpRange& range) {
    CURL* handle = request.easy.get();
    applyRequestOptions(handle, request.url, options);
    request.pacer = std::make_unique<CurlRatePacer>(handle, options.network.rateCap);
    if (request.url.starts_with("https:")) {
        // A second request waits for the first connection rather than open its own, so that it
        // becomes a stream of that connection when the host speaks HTTP/2.
        curl_easy_setopt(handle, CURLOPT_PIPEWAIT, 1L);
    }
    if (range.from > 0 || range.through) {
        request.rangeHeader = std::to_string(range.from) + "-" +
                              (range.through ? std::to_string(*range.through) : std::string());
        curl_easy_setopt(handle, CURLOPT_RANGE, request.rangeHeader.c_str());
        if (!range.ifRange.empty()) {
            request.headers = curl_slist_append(nullptr, ("If-Range: " + range.ifRange).c_str());
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, request.headers);
        }
    }
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, request.errorDetail);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &request);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &request);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &Impl::onConnected);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &request);
    curl_easy_setopt(handle, CURLOPT_PRIVATE, &request);
}

size_t HttpRequests::Impl::onHeader(char* data, size_t size, size_t count, void* self) {
    auto& request = *static_cast<Request*>(self);
    const size_t bytes = size * count;
    request.lastActivity = SteadyTime::now();
    request.bytesSeen += bytes;
    if (!readReplyHeaderLine(std::string_view(data, bytes), request.head)) {
        return bytes;
    }
    request.begun = true;
    try {
        request.events->begin(request.head);
    } catch (...) {
        request.failure = std::current_exception();
        return 0;
    }
    return bytes;
}

size_t HttpRequests::Impl::onBody(char* data, size_t size, size_t count, void* self) {
    auto& request = *static_cast<Request*>(self);
    const size_t bytes = size * count;
    request.lastActivity = SteadyTime::now();
    request.bytesSeen += bytes;
    request.received += static_cast<std::int64_t>(bytes);
    request.pacer->received(bytes);
    try {
        // An error body is read for the events but never reaches the data.
        if (isSuccessStatus(request.head.status)) {
            request.events->data(data, bytes);
        }
        request.events->work(request.received);
    } catch (...) {
        request.failure = std::current_exception();
        return 0;
    }
    return bytes;
}

int HttpRequests::Impl::onConnected(void* self, char*, char*, int, int) {
    auto& request = *static_cast<Request*>(self);
    // The read time-out and the stall rule count from here; the connect time-out covers what
    // came before.
    request.connected = true;
    request.lastActivity = SteadyTime::now();
    request.stallWindowStart = request.impl->clock.now();
    request.stallWindowBytes = request.bytesSeen;
    return CURL_PREREQFUNC_OK;
}

void HttpRequests::Impl::raiseEnd(Request& request) {
    if (!request.begun) {
        return;
    }
    request.begun = false;
    try {
        request.events->end();
    } catch (...) {
        // The first failure of a request is the one its caller sees.
        if (!request.failure) {
            request.failure = std::current_exception();
        }
    }
}

void HttpRequests::Impl::finish(Request& request, CURLcode result) {
    if (request.failure) {
        return;
    }
    try {
        if (result != CURLE_OK) {
            throwCurlFailure(result, request.url, request.errorDetail);
        }
        long status = 0;
        curl_easy_getinfo(request.easy.get(), CURLINFO_RESPONSE_CODE, &status);
        if (!isSuccessStatus(static_cast<int>(status))) {
            throw HttpStatusError(static_cast<int>(status), request.url,
                                  request.head.retryAfterSeconds);
        }
    } catch (...) {
        request.failure = std::current_exception();
    }
}

// The read time-out and the stall rule: a window that ends with fewer bytes than the rule asks
// for ends the request, a window that has them starts the next one.
void HttpRequests::Impl::checkTime(Request& request) {
    if (request.failure || !request.connected) {
        return;
    }
    if (options.readTimeoutMs > 0 && SteadyTime::now() - request.lastActivity >=
                                         std::chrono::milliseconds(options.readTimeoutMs)) {
        request.failure = std::make_exception_ptr(
            HttpTransferError(request.url + ": read time-out after " +
                              std::to_string(options.readTimeoutMs) + " ms without data"));
        return;
    }
    const double now = clock.now();
    if (options.stallWindowMs > 0 &&
        (now - request.stallWindowStart) * 1000 >= static_cast<double>(options.stallWindowMs)) {
        if (request.bytesSeen - request.stallWindowBytes < options.stallMinBytes) {
            request.failure = std::make_exception_ptr(HttpTransferError(
                request.url + ": stalled, fewer than " + std::to_string(options.stallMinBytes) +
                " bytes in " + std::to_string(options.stallWindowMs) + " ms"));
            return;
        }
        request.stallWindowStart = now;
        request.stallWindowBytes = request.bytesSeen;
    }
}

// Removes the requests that are over from the multi handle, their end raised.
std::vector<HttpRequests::Finished> HttpRequests::Impl::takeFinished() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        Request* request = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
        finish(*request, message->data.result);
        request->done = true;
    }
    std::vector<Finished> finished;
    for (auto it = inFlight.begin(); it != inFlight.end();) {
        Request& request = **it;
        if (!request.done) {
            checkTime(request);
        }
        if (!request.done && !request.failure) {
            ++it;
            continue;
        }
        curl_multi_remove_handle(multi.get(), request.easy.get());
        raiseEnd(request);
        finished.push_back(Finished{request.events, request.failure});
        it = inFlight.erase(it);
    }
    return finished;
}

// Resumes the requests the cap allows again. The longest wait of those it still holds: the
// time held counts neither as the host's silence nor as a stall.
double HttpRequests::Impl::pace() {
    double longest = -1;
    for (const auto& request : inFlight) {
        if (request->done || request->failure || !request->pacer) {
            continue;
        }
        const double capWait = request->pacer->pace();
        if (capWait > 0) {
            request->lastActivity = SteadyTime::now();
            request->stallWindowStart = clock.now();
            request->stallWindowBytes = request->bytesSeen;
            longest = std::max(longest, capWait);
        }
    }
    return longest;
}

long HttpRequests::Impl::pollMs(double capWait) const {
    long wait = kLongestPollMs;
    if (options.readTimeoutMs > 0) {
        for (const auto& request : inFlight) {
            if (!request->connected) {
                continue;
            }
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  SteadyTime::now() - request->lastActivity)
                                  .count();
            wait = std::min(wait, std::max(1L, options.readTimeoutMs - static_cast<long>(idle)));
        }
    }
    if (capWait > 0) {
        wait = std::clamp(static_cast<long>(std::ceil(capWait * 1000)), 1L,
                          std::min(wait, kCapPollStepMs));
    }
    return wait;
}

HttpRequests::HttpRequests(const HttpOptions& options, std::size_t mostInFlight, const Clock& clock)
    : impl_(std::make_unique<Impl>(options, mostInFlight, clock)) {}

HttpRequests::~HttpRequests() = default;

std::size_t HttpRequests::mostInFlight() const {
    return impl_->mostInFlight;
}

std::size_t HttpRequests::inFlight() const {
    return impl_->inFlight.size();
}

void HttpRequests::start(const std::string& url, HttpRequestEvents& events,
                         const HttpRange& range) {
    if (impl_->inFlight.size() >= impl_->mostInFlight) {
        throw std::logic_error("more requests than allowed in flight");
    }
    auto request = std::make_unique<Impl::Request>();
    request->impl = impl_.get();
    request->url = url;
    request->events = &events;
    request->lastActivity = SteadyTime::now();
    if (impl_->isDisconnected()) {
        request->failure = std::make_exception_ptr(HttpTransferError(url + ": disconnected"));
    } else {
        impl_->configure(*request, range);
        const CURLMcode added = curl_multi_add_handle(impl_->multi.get(), request->easy.get());
        if (added != CURLM_OK) {
            throw HttpTransferError(std::string("cannot start a transfer: ") +
                                    curl_multi_strerror(added));
        }
    }
    impl_->inFlight.push_back(std::move(request));
}

std::vector<HttpRequests::Finished> HttpRequests::wait() {
    Impl& impl = *impl_;
    bool polled = false;
    for (;;) {
        if (impl.inFlight.empty()) {
            return {};
        }
        if (impl.isDisconnected()) {
            for (auto& request : impl.inFlight) {
                if (!request->failure) {
                    request->failure =
                        std::make_exception_ptr(HttpTransferError(request->url + ": disconnected"));
                }
            }
        }
        int running = 0;
        const CURLMcode code = curl_multi_perform(impl.multi.get(), &running);
        if (code != CURLM_OK) {
            throw HttpTransferError(curl_multi_strerror(code));
        }
        std::vector<Finished> finished = impl.takeFinished();
        if (!finished.empty() || polled) {
            return finished;
        }
        const double capWait = impl.pace();
        curl_multi_poll(impl.multi.get(), nullptr, 0, static_cast<int>(impl.pollMs(capWait)),
                        nullptr);
        polled = true;
    }
}

void HttpRequests::abandon(HttpRequestEvents& events) {
    auto& inFlight = impl_->inFlight;
    const auto it = findRequest(inFlight, events);
    if (it != inFlight.end()) {
        curl_multi_remove_handle(impl_->multi.get(), (*it)->easy.get());
        inFlight.erase(it);
    }
}

void HttpRequests::disconnect() {
    std::lock_guard lock(impl_->disconnectMutex);
    impl_->disconnected = true;
    curl_multi_wakeup(impl_->multi.get());
}

void HttpRequests::wakeUp() {
    curl_multi_wakeup(impl_->multi.get());
}

}  // namespace corvane
