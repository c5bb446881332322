/*
 * Runs one blocking HTTP request at a time on a libcurl easy handle driven through a multi handle.
 * run() clears the per-request state, configures the handle and hands over to drive(), whose loop
 * lets libcurl call onHeader, onBody and onConnected; these leave their findings in `transfer`.
 * drive() returns the reason it stopped, and run() raises onWorkEnd before it turns that reason, a
 * libcurl error or a bad status into an exception. Settings and `transfer` have no lock and belong
 * to the calling thread, while disconnect() reaches in through flags under `stateMutex`.
 */
#include "platform/Http.h"

#include "platform/Clock.h"
#include "platform/HttpCurl.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

namespace {

using SteadyTime = std::chrono::steady_clock;

// Caps a poll so that the read time-out is looked at even when libcurl has no timer of its own.
constexpr long longestPollMs = 1000;
// While the rate cap holds a transfer, its clock is looked at this often.
constexpr long capPollStepMs = 10;

// Why the loop around libcurl ended a transfer itself, before libcurl was done with it.
enum class Abort { none, disconnected, readTimeout, deadline, stalled, tooLarge, handlerThrew };

const SteadyClock systemClock;

}  // namespace

HttpStatusError::HttpStatusError(int code, const std::string& url,
                                 std::optional<long> retryAfterSeconds)
    : std::runtime_error("HTTP status " + std::to_string(code) + " for " + url),
      code_(code),
      retryAfterSeconds_(retryAfterSeconds) {}

struct Http::Impl {
    CurlEasy easy;
    CurlMulti multi;
    HttpOptions options;
    std::uint64_t maxBodyBytes = 0;
    long deadlineMs = 0;
    // Serves the deadline and the stall rule only; the read time-out runs on the real steady clock
    // whatever is set here.
    const Clock* clock = &systemClock;
    std::vector<std::string> headerLines;
    // The lines as libcurl takes them; kept until the next request is configured.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList{nullptr,
                                                                           &curl_slist_free_all};

    // Shared with disconnect(), which may come from any thread.
    std::mutex stateMutex;
    // Decides what disconnect() does: break the running transfer, or leave `disconnectPending` for
    // the next one.
    bool transferActive = false;
    bool breakRequested = false;
    bool disconnectPending = false;

    // State of the one transfer in progress; touched only on the calling thread.
    struct Transfer {
        Http* owner = nullptr;
        const HttpBodySink* sink = nullptr;
        HttpReplyHead head;
        CurlRatePacer* pacer = nullptr;
        std::int64_t received = 0;
        // Header and body bytes, for the stall rule.
        std::uint64_t bytesSeen = 0;
        double startedAt = 0;
        double stallWindowStart = 0;
        std::uint64_t stallWindowBytes = 0;
        // Set before onWorkBegin is called, so onWorkEnd follows even when that handler throws.
        bool begun = false;
        bool readTimerArmed = false;
        SteadyTime::time_point lastActivity;
        Abort abort = Abort::none;
        std::exception_ptr handlerError;
    };
    Transfer transfer;
    char errorDetail[CURL_ERROR_SIZE] = {};

    void run(Http& owner, const std::string& url, const HttpBodySink& sink);
    void beginTransfer(const std::string& url);
    void endTransfer();
    bool takeBreakRequest();
    void configure(const std::string& url);
    Abort drive(CurlRatePacer& pacer);
    Abort checkTime();
    CURLcode finishedResult();
    void raiseWorkEnd();

    template <typename Handler>
    static bool guarded(Transfer& transfer, Handler&& handler);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onConnected(void* self, char*, char*, int, int);
};

// Runs a user handler inside a libcurl callback: its exception is kept to be rethrown
// outside libcurl's C frames, and the transfer is told to abort.
template <typename Handler>
bool Http::Impl::guarded(Transfer& transfer, Handler&& handler) {
    try {
        handler();
        return true;
    } catch (...) {
        transfer.handlerError = std::current_exception();
        transfer.abort = Abort::handlerThrew;
        return false;
    }
}

// libcurl takes a return value other than the size it passed in as an error and ends the transfer,
// so each refusal here returns 0 and leaves its reason in `transfer`.
size_t Http::Impl::onHeader(char* data, size_t size, size_t count, void* self) {
    auto& impl = *static_cast<Impl*>(self);
    auto& t = impl.transfer;
    t.lastActivity = SteadyTime::now();
    t.bytesSeen += size * count;
    if (!readReplyHeaderLine(std::string_view(data, size * count), t.head)) {
        return size * count;
    }
    t.begun = true;
    Http& owner = *t.owner;
    const bool handled = guarded(t, [&] {
        if (owner.onWorkBegin) {
            owner.onWorkBegin(t.head.announced);
        }
    });
    if (!handled) {
        return 0;
    }
    // Refuses an oversized body by its announced length, before any of it arrives. The test for a
    // positive length comes first because a negative one would turn huge in the unsigned cast.
    if (impl.maxBodyBytes != 0 && t.head.announced > 0 &&
        static_cast<std::uint64_t>(t.head.announced) > impl.maxBodyBytes) {
        t.abort = Abort::tooLarge;
        return 0;
    }
    return size * count;
}

size_t Http::Impl::onBody(char* data, size_t size, size_t count, void* self) {
    auto& impl = *static_cast<Impl*>(self);
    auto& t = impl.transfer;
    const size_t bytes = size * count;
    t.lastActivity = SteadyTime::now();
    t.bytesSeen += bytes;
    // Counts what really arrives, whatever length was announced. With a limit of 100 and 90
    // received, a block of 10 still passes and one of 11 ends the transfer without reaching the
    // sink.
    if (impl.maxBodyBytes != 0 &&
        static_cast<std::uint64_t>(t.received) + bytes > impl.maxBodyBytes) {
        t.abort = Abort::tooLarge;
        return 0;
    }
    t.received += static_cast<std::int64_t>(bytes);
    t.pacer->received(bytes);
    Http& owner = *t.owner;
    const bool handled = guarded(t, [&] {
        // An error body is read for the events but never reaches the sink.
        if (isSuccessStatus(t.head.status)) {
            (*t.sink)(data, bytes);
        }
        if (owner.onWork) {
            owner.onWork(t.received);
        }
    });
    return handled ? bytes : 0;
}

// Called once a connection is ready, new or reused, and before the request goes out on it. The
// stall window starts from the bytes seen so far, so earlier ones do not count towards it.
int Http::Impl::onConnected(void* self, char*, char*, int, int) {
    auto& impl = *static_cast<Impl*>(self);
    auto& t = impl.transfer;
    // The read time-out and the stall rule count from here; the connect time-out covers what
    // came before.
    t.readTimerArmed = true;
    t.lastActivity = SteadyTime::now();
    t.stallWindowStart = impl.clock->now();
    t.stallWindowBytes = t.bytesSeen;
    return CURL_PREREQFUNC_OK;
}

Http::Http() : impl_(std::make_unique<Impl>()) {}

// Defined here because destroying the unique_ptr needs the complete Impl.
Http::~Http() = default;

// Replaces the whole set, including time-outs, user agent, CA file, stall rule and network options
// set singly before. The body limit, deadline, clock and request headers are kept apart and stay.
void Http::setOptions(const HttpOptions& options) {
    impl_->options = options;
}
const HttpOptions& Http::options() const {
    return impl_->options;
}
void Http::setConnectTimeoutMs(long ms) {
    impl_->options.connectTimeoutMs = ms;
}
void Http::setReadTimeoutMs(long ms) {
    impl_->options.readTimeoutMs = ms;
}
void Http::setUserAgent(const std::string& agent) {
    impl_->options.userAgent = agent;
}
void Http::setCaFile(const std::string& file) {
    impl_->options.caFile = file;
}
void Http::setMaxBodyBytes(std::uint64_t bytes) {
    impl_->maxBodyBytes = bytes;
}
// Zero or less means no deadline. The time counts from the start of run(), so connecting and waits
// for the rate cap use it up too.
void Http::setDeadlineMs(long ms) {
    impl_->deadlineMs = ms;
}
void Http::setStallRule(std::uint64_t minBytes, long windowMs) {
    impl_->options.stallMinBytes = minBytes;
    impl_->options.stallWindowMs = windowMs;
}
// Only the address is kept, so the clock must outlive its use by this object.
void Http::setClock(const Clock& clock) {
    impl_->clock = &clock;
}
void Http::setRequestHeaders(std::vector<std::string> lines) {
    impl_->headerLines = std::move(lines);
}
const std::vector<std::string>& Http::requestHeaders() const {
    return impl_->headerLines;
}

// Adds the line only when no identical one is there; the comparison is exact, so another spelling
// of the same header does not count as present.
RevalidatedRequests::RevalidatedRequests(Http& http) : http_(http), before_(http.requestHeaders()) {
    constexpr const char* kRevalidate = "Cache-Control: no-cache";
    std::vector<std::string> lines = before_;
    if (std::find(lines.begin(), lines.end(), kRevalidate) == lines.end()) {
        lines.push_back(kRevalidate);
    }
    http_.setRequestHeaders(std::move(lines));
}
// Puts back the list as it was at construction, which also drops headers set in between. Nested
// objects must therefore end in reverse order.
RevalidatedRequests::~RevalidatedRequests() {
    http_.setRequestHeaders(std::move(before_));
}

// Moves the three handlers out, leaving them empty, so requests made meanwhile raise no events.
// The destructor puts them back over whatever was installed since.
UnseenTransfers::UnseenTransfers(Http& http)
    : http_(http),
      workBegin_(std::exchange(http.onWorkBegin, nullptr)),
      work_(std::exchange(http.onWork, nullptr)),
      workEnd_(std::exchange(http.onWorkEnd, nullptr)) {}

UnseenTransfers::~UnseenTransfers() {
    http_.onWorkBegin = std::move(workBegin_);
    http_.onWork = std::move(work_);
    http_.onWorkEnd = std::move(workEnd_);
}

void Http::setNetwork(const NetworkOptions& options) {
    impl_->options.network = options;
}

std::string Http::getText(const std::string& url) {
    std::string text;
    get(url, [&text](const char* data, std::size_t size) { text.append(data, size); });
    return text;
}

void Http::get(const std::string& url, const HttpBodySink& sink) {
    impl_->run(*this, url, sink);
}

// The flag is set before the wake-up, so the loop finds it when its poll returns. A wake-up sent
// just before the poll begins still ends that poll. With no transfer running, the next request is
// refused instead.
void Http::disconnect() {
    std::lock_guard lock(impl_->stateMutex);
    if (impl_->transferActive) {
        impl_->breakRequested = true;
        curl_multi_wakeup(impl_->multi.get());
    } else {
        impl_->disconnectPending = true;
    }
}

// A pending disconnect is used up by the one request it refuses. It throws before `transferActive`
// is set, so there is nothing for endTransfer() to undo.
void Http::Impl::beginTransfer(const std::string& url) {
    std::lock_guard lock(stateMutex);
    if (disconnectPending) {
        disconnectPending = false;
        throw HttpTransferError(url + ": disconnected");
    }
    transferActive = true;
    breakRequested = false;
}

// A break request that came after the loop's last look is dropped here and does not carry over to
// the next request.
void Http::Impl::endTransfer() {
    std::lock_guard lock(stateMutex);
    transferActive = false;
    breakRequested = false;
}

bool Http::Impl::takeBreakRequest() {
    std::lock_guard lock(stateMutex);
    return std::exchange(breakRequested, false);
}

void Http::Impl::configure(const std::string& url) {
    CURL* handle = easy.get();
    // Clears the options of the previous request but keeps live connections. It must precede
    // freeing the old header list, which the handle still points to until then.
    curl_easy_reset(handle);
    applyRequestOptions(handle, url, options);
    headerList.reset();
    for (const std::string& line : headerLines) {
        curl_slist* longer = curl_slist_append(headerList.get(), line.c_str());
        if (longer == nullptr) {
            throw HttpTransferError(url + ": out of memory for the request's headers");
        }
        // Appending to a list that is not empty returns the same head, so the old pointer is given
        // up first; reset() alone would free the list just extended. On failure above, the holder
        // still owns the old list.
        headerList.release();
        headerList.reset(longer);
    }
    // libcurl does not copy the list, which is why it lives in a member. Without lines the pointer
    // is null and no custom headers are set.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorDetail);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &Impl::onConnected);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, this);
}

// Lets libcurl work until the transfer is over or the loop ends it itself: a disconnect
// wakes the poll at once, and the read time-out is kept here to the millisecond. While the
// rate cap holds the transfer, the time held counts neither as the host's silence nor as a
// stall.
Abort Http::Impl::drive(CurlRatePacer& pacer) {
    CURLM* handle = multi.get();
    for (;;) {
        int running = 0;
        const CURLMcode code = curl_multi_perform(handle, &running);
        if (code != CURLM_OK) {
            throw HttpTransferError(curl_multi_strerror(code));
        }
        // Looked at before `running`, because a callback that refuses data also makes libcurl
        // finish; the other order would report a bare libcurl error and lose the reason.
        if (transfer.abort != Abort::none) {
            return transfer.abort;
        }
        if (running == 0) {
            return Abort::none;
        }
        // Comes after the check for a finished transfer, so a disconnect that arrives too late
        // does not spoil a complete reply.
        if (takeBreakRequest()) {
            return Abort::disconnected;
        }
        const double capWait = pacer.pace();
        // Both silence timers restart while the cap holds the transfer. The deadline is left alone
        // and runs on.
        if (capWait > 0) {
            transfer.lastActivity = SteadyTime::now();
            transfer.stallWindowStart = clock->now();
            transfer.stallWindowBytes = transfer.bytesSeen;
        }
        if (const Abort late = checkTime(); late != Abort::none) {
            return late;
        }
        long pollMs = longestPollMs;
        if (options.readTimeoutMs > 0 && transfer.readTimerArmed) {
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  SteadyTime::now() - transfer.lastActivity)
                                  .count();
            if (idle >= options.readTimeoutMs) {
                return Abort::readTimeout;
            }
            // Shortens the poll to end when the time-out falls due: with 3000 ms allowed and 2900
            // ms idle, it lasts at most 100 ms. The check above keeps the result at 1 or more.
            pollMs = std::min(pollMs, options.readTimeoutMs - static_cast<long>(idle));
        }
        if (deadlineMs > 0) {
            const double left =
                static_cast<double>(deadlineMs) - (clock->now() - transfer.startedAt) * 1000;
            // The cast rounds down, so 1 is added to wake just after the deadline and not just
            // before it: 250.7 ms left gives 251. The lower bound keeps a deadline passed since
            // checkTime() from giving a negative wait.
            pollMs = std::clamp(static_cast<long>(left) + 1, 1L, pollMs);
        }
        if (capWait > 0) {
            // Rounds up so a short hold does not spin: 0.0042 s becomes 5 ms, while 0.5 s is cut
            // to the 10 ms step.
            pollMs = std::clamp(static_cast<long>(std::ceil(capWait * 1000)), 1L,
                                std::min(pollMs, capPollStepMs));
        }
        // Returns early on socket activity or a wake-up from disconnect(); the loop then goes
        // through all its checks again.
        curl_multi_poll(handle, nullptr, 0, static_cast<int>(pollMs), nullptr);
    }
}

// The deadline of the whole request, and the stall rule: a window that ends with fewer bytes
// than the rule asks for ends the transfer, a window that has them starts the next one.
Abort Http::Impl::checkTime() {
    const double now = clock->now();
    if (deadlineMs > 0 && (now - transfer.startedAt) * 1000 >= static_cast<double>(deadlineMs)) {
        return Abort::deadline;
    }
    if (options.stallWindowMs > 0 && transfer.readTimerArmed &&
        (now - transfer.stallWindowStart) * 1000 >= static_cast<double>(options.stallWindowMs)) {
        // Windows follow one another and do not slide. With 1000 bytes asked for, 999 end the
        // transfer and exactly 1000 start a new window at the present moment.
        if (transfer.bytesSeen - transfer.stallWindowBytes < options.stallMinBytes) {
            return Abort::stalled;
        }
        transfer.stallWindowStart = now;
        transfer.stallWindowBytes = transfer.bytesSeen;
    }
    return Abort::none;
}

// Must run while the easy handle is still attached, since libcurl drops a handle's messages when
// it is removed from the multi handle.
CURLcode Http::Impl::finishedResult() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get()) {
            return message->data.result;
        }
    }
    return CURLE_OK;
}

// Does nothing unless the reply's work had begun. It runs outside libcurl's callbacks, so an
// exception can be caught and stored here directly.
void Http::Impl::raiseWorkEnd() {
    if (!transfer.begun || !transfer.owner->onWorkEnd) {
        return;
    }
    try {
        transfer.owner->onWorkEnd();
    } catch (...) {
        // The first failure of a request is the one its caller sees.
        if (!transfer.handlerError) {
            transfer.handlerError = std::current_exception();
        }
    }
}

void Http::Impl::run(Http& owner, const std::string& url, const HttpBodySink& sink) {
    beginTransfer(url);
    // Declared after beginTransfer() has succeeded, so `transferActive` is cleared on each way out
    // from here, exceptions included.
    struct ActiveGuard {
        Impl& impl;
        ~ActiveGuard() { impl.endTransfer(); }
    } activeGuard{*this};

    // A fresh value clears the byte counts, timers, abort reason and stored exception of the
    // previous request.
    transfer = Transfer{};
    transfer.owner = &owner;
    transfer.sink = &sink;
    transfer.lastActivity = SteadyTime::now();
    transfer.startedAt = clock->now();
    errorDetail[0] = '\0';
    configure(url);

    Abort abort = Abort::none;
    CURLcode result = CURLE_OK;
    {
        // The pacer is declared second and so is destroyed first, while the transfer is still
        // attached.
        CurlTransfer attached(multi, easy);
        CurlRatePacer pacer(easy.get(), options.network.rateCap);
        transfer.pacer = &pacer;
        abort = drive(pacer);
        transfer.pacer = nullptr;
        if (abort == Abort::none) {
            result = finishedResult();
        }
    }
    raiseWorkEnd();

    // A handler's own exception goes before any abort reason or status, so the caller gets the
    // original type.
    if (transfer.handlerError) {
        std::rethrow_exception(transfer.handlerError);
    }
    switch (abort) {
        case Abort::disconnected:
            throw HttpTransferError(url + ": disconnected");
        case Abort::readTimeout:
            throw HttpTransferError(url + ": read time-out after " +
                                    std::to_string(options.readTimeoutMs) + " ms without data");
        case Abort::deadline:
            throw HttpTransferError(url + ": not done within " + std::to_string(deadlineMs) +
                                    " ms");
        case Abort::stalled:
            throw HttpTransferError(url + ": stalled, fewer than " +
                                    std::to_string(options.stallMinBytes) + " bytes in " +
                                    std::to_string(options.stallWindowMs) + " ms");
        case Abort::tooLarge:
            throw HttpBodyTooLargeError(url + ": body larger than " + std::to_string(maxBodyBytes) +
                                        " bytes");
        case Abort::handlerThrew:
        case Abort::none:
            break;
    }
    if (result != CURLE_OK) {
        throwCurlFailure(result, url, errorDetail);
    }
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // Reached only after the whole reply was read, so an error status has already raised its work
    // events, though its body was kept from the sink.
    if (!isSuccessStatus(status)) {
        throw HttpStatusError(static_cast<int>(status), url, transfer.head.retryAfterSeconds);
    }
}

}  // namespace corvane
