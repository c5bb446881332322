#include "platform/Http.h"
#include "platform/HttpRequests.h"
#include "platform/NetworkOptions.h"
#include "platform/RateCap.h"
#include "testkit/EnvGuard.h"
#include "testkit/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace {

using testkit::EnvGuard;
using testkit::Reply;
using testkit::TestServer;

// A clock that moves on by a fixed step each time it is read, so that the time a transfer
// spends comes from its own reads of the clock and never from the machine's speed.
class SteppingClock : public Clock {
  public:
    explicit SteppingClock(double step) : step_(step) {}
    double now() const override { return now_.fetch_add(step_) + step_; }

  private:
    double step_;
    mutable std::atomic<double> now_{1000.0};
};

// The receive buffer that applyNetworkOptions gives a handle under the cap.
std::uint64_t readBytesUnder(std::uint64_t rate) {
    return std::max<std::uint64_t>(16 * 1024, rate / 8);
}

TEST(HttpNetwork, TheCapHoldsEveryConnectionOfARunToItsRateOnTheClock) {
    const std::uint64_t rate = 1024 * 1024;
    const std::string body(768 * 1024, 'c');
    TestServer server;
    server.route("/a.bin", Reply{.body = body, .chunkBytes = 64 * 1024});
    server.route("/b.bin", Reply{.body = body, .chunkBytes = 64 * 1024});
    SteppingClock clock(0.005);
    const auto cap = std::make_shared<RateCap>(rate, clock);
    const double start = clock.now();

    // Two clients one after the other share the run's bucket: the second starts with none.
    std::uint64_t received = 0;
    for (const char* file : {"/a.bin", "/b.bin"}) {
        Http http;
        http.setNetwork({.proxy = "", .rateCap = cap});
        http.setClock(clock);
        std::string text;
        http.get(server.url(file), [&](const char* data, std::size_t size) {
            text.append(data, size);
            received += size;
            const double elapsed = clock.now() - start;
            // At no moment more than one bucket, one read and the rate times the time so far.
            ASSERT_LE(static_cast<double>(received), cap->burstBytes() +
                                                         static_cast<double>(readBytesUnder(rate)) +
                                                         elapsed * static_cast<double>(rate))
                << "after " << elapsed << " s of the clock";
        });
        EXPECT_EQ(text, body);
    }
    EXPECT_EQ(received, 2 * body.size());
    // The whole run took at least the time the cap asks for the bytes beyond one bucket.
    EXPECT_GE(clock.now() - start, (static_cast<double>(received) - cap->burstBytes() -
                                    static_cast<double>(readBytesUnder(rate))) /
                                       static_cast<double>(rate));
}

// A request of HttpRequests whose body bytes go to `onData`.
struct BodyEvents : HttpRequestEvents {
    explicit BodyEvents(std::function<void(std::size_t)> onData) : onData(std::move(onData)) {}
    void begin(const HttpReplyHead&) override {}
    void data(const char* data, std::size_t size) override {
        body.append(data, size);
        onData(size);
    }
    void work(std::int64_t) override {}
    void end() override {}

    std::function<void(std::size_t)> onData;
    std::string body;
};

TEST(HttpNetwork, TheCapHoldsSeveralRequestsInFlightTogetherToItsRateOnTheClock) {
    const std::uint64_t rate = 1024 * 1024;
    constexpr std::size_t kInFlight = 4;
    const std::string body(384 * 1024, 'r');
    TestServer server;
    SteppingClock clock(0.005);
    const auto cap = std::make_shared<RateCap>(rate, clock);
    const double start = clock.now();
    std::uint64_t received = 0;
    // Each connection may read once more after another one spent the bucket.
    const double lastReads = static_cast<double>(kInFlight * readBytesUnder(rate));
    const auto count = [&](std::size_t size) {
        received += size;
        const double elapsed = clock.now() - start;
        ASSERT_LE(static_cast<double>(received),
                  cap->burstBytes() + lastReads + elapsed * static_cast<double>(rate))
            << "after " << elapsed << " s of the clock";
    };
    std::vector<std::unique_ptr<BodyEvents>> events;
    HttpOptions options;
    options.network = {.proxy = "", .rateCap = cap};
    HttpRequests requests(options, kInFlight, clock);
    for (std::size_t n = 0; n < kInFlight; ++n) {
        const std::string path = "/part" + std::to_string(n) + ".bin";
        server.route(path, Reply{.body = body, .chunkBytes = 64 * 1024});
        events.push_back(std::make_unique<BodyEvents>(count));
        requests.start(server.url(path), *events.back());
    }

    std::size_t over = 0;
    while (over < kInFlight) {
        for (const HttpRequests::Finished& finished : requests.wait()) {
            EXPECT_FALSE(finished.failure);
            ++over;
        }
    }
    for (const auto& one : events) {
        EXPECT_EQ(one->body, body);
    }
    EXPECT_EQ(received, kInFlight * body.size());
    EXPECT_GE(clock.now() - start, (static_cast<double>(received) - cap->burstBytes() - lastReads) /
                                       static_cast<double>(rate));
}

TEST(HttpNetwork, NoCapReadsAsFastAsTheHostSends) {
    const std::string body(4 * 1024 * 1024, 'f');
    TestServer server;
    server.route("/big.bin", Reply{.body = body});
    SteppingClock clock(0.005);
    Http http;
    http.setClock(clock);
    const double start = clock.now();
    EXPECT_EQ(http.getText(server.url("/big.bin")).size(), body.size());
    // Without a cap nothing waits on the clock: far fewer reads of it than a 1 MiB/s cap's
    // four seconds would take.
    EXPECT_LT(clock.now() - start, 4.0);
}

TEST(HttpNetwork, TheChosenProxyCarriesTheRequest) {
    // A forward proxy gets the whole address as the request's target and answers for it.
    TestServer proxy;
    const std::string address = "http://127.0.0.1:1/patchlist_3/patchlist.patchl";
    proxy.route(address, Reply{.body = "through the proxy"});
    EnvGuard noEnvironmentProxy("http_proxy", std::nullopt);
    EnvGuard noExceptions("no_proxy", std::nullopt);

    Http http;
    http.setNetwork({.proxy = proxy.url(""), .rateCap = nullptr});
    EXPECT_EQ(http.getText(address), "through the proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, address);
}

TEST(HttpNetwork, TheChosenProxyCarriesRequestsInFlightTogether) {
    TestServer proxy;
    const std::string address = "http://127.0.0.1:1/patchlist_3/data/a.zst";
    proxy.route(address, Reply{.body = "archive through the proxy"});
    EnvGuard noEnvironmentProxy("http_proxy", std::nullopt);
    EnvGuard noExceptions("no_proxy", std::nullopt);

    HttpOptions options;
    options.network = {.proxy = proxy.url(""), .rateCap = nullptr};
    HttpRequests requests(options, 2, steadyClock());
    BodyEvents events([](std::size_t) {});
    requests.start(address, events);
    std::vector<HttpRequests::Finished> finished;
    while (finished.empty()) {
        finished = requests.wait();
    }
    EXPECT_FALSE(finished[0].failure);
    EXPECT_EQ(events.body, "archive through the proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, address);
}

TEST(HttpNetwork, WithoutAChosenProxyTheEnvironmentsProxyVariablesHold) {
    TestServer proxy;
    const std::string address = "http://127.0.0.1:1/Settings.txt";
    proxy.route(address, Reply{.body = "from the environment's proxy"});
    EnvGuard environmentProxy("http_proxy", proxy.url(""));
    EnvGuard noExceptions("no_proxy", std::nullopt);

    Http http;
    EXPECT_EQ(http.getText(address), "from the environment's proxy");
    // A chosen proxy wins over the environment's.
    TestServer chosen;
    chosen.route(address, Reply{.body = "from the chosen proxy"});
    http.setNetwork({.proxy = chosen.url(""), .rateCap = nullptr});
    EXPECT_EQ(http.getText(address), "from the chosen proxy");
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(HttpNetwork, AProxyThatIsNotThereFailsTheRequestAsAnUnreachableHostDoes) {
    TestServer host;
    host.route("/Version.txt", Reply{.body = "1.1"});
    Http http;
    http.setNetwork({.proxy = "http://127.0.0.1:1", .rateCap = nullptr});
    EXPECT_THROW(http.getText(host.url("/Version.txt")), HttpTransferError);
    EXPECT_TRUE(host.requests().empty());
}

}  // namespace
}  // namespace corvane
