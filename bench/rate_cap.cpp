// The download speed cap: the rate a capped transfer really gets, against the cap, from 256 KB/s
// to 50 MB/s, beside curl's own --limit-rate on the same host. A loopback host sends without
// end; each transfer runs for a fixed time and its bytes over that time are its rate.
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Http.h"
#include "platform/RateCap.h"
#include "testkit/TestServer.h"

namespace {

using namespace corvane;
using Seconds = std::chrono::duration<double>;

constexpr long kTransferMs = 5000;

double ourRate(const std::string& url, std::uint64_t cap) {
    Http http;
    http.setNetwork({.proxy = "", .rateCap = std::make_shared<RateCap>(cap)});
    http.setDeadlineMs(kTransferMs);
    std::uint64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    try {
        http.get(url, [&bytes](const char*, std::size_t size) { bytes += size; });
    } catch (const HttpTransferError&) {
        // The deadline ends the endless body.
    }
    return static_cast<double>(bytes) / Seconds(std::chrono::steady_clock::now() - start).count();
}

// curl's rate over the same time, or a negative number without curl.
double curlRate(const std::string& url, std::uint64_t cap) {
    const std::string command = "curl -s -o /dev/null --limit-rate " + std::to_string(cap) +
                                " -m " + std::to_string(kTransferMs / 1000) +
                                " -w '%{size_download} %{time_total}' '" + url + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    double bytes = 0;
    double seconds = 0;
    const int read = std::fscanf(pipe, "%lf %lf", &bytes, &seconds);
    pclose(pipe);
    return read == 2 && seconds > 0 ? bytes / seconds : -1;
}

std::string rateName(std::uint64_t cap) {
    return cap >= 1024 * 1024 ? std::to_string(cap / (1024 * 1024)) + " MB/s"
                              : std::to_string(cap / 1024) + " KB/s";
}

}  // namespace

int main() {
    testkit::TestServer host;
    host.route("/endless.bin",
               testkit::Reply{.body = std::string(64 * 1024, 'r'), .endless = true});
    const std::string url = host.url("/endless.bin");
    const std::vector<std::uint64_t> caps = {256 * 1024, 1024 * 1024, 4 * 1024 * 1024,
                                             16 * 1024 * 1024, 50 * 1024 * 1024};
    std::string ours = "cap:";
    std::string theirs = "cap (curl --limit-rate):";
    bool within = true;
    for (std::uint64_t cap : caps) {
        const double ratio = ourRate(url, cap) / static_cast<double>(cap);
        within = within && ratio > 0.9 && ratio < 1.1;
        char line[64];
        std::snprintf(line, sizeof line, " %s %.3fx", rateName(cap).c_str(), ratio);
        ours += line;
        const double curl = curlRate(url, cap);
        std::snprintf(line, sizeof line, " %s %.3fx", rateName(cap).c_str(),
                      curl < 0 ? 0.0 : curl / static_cast<double>(cap));
        theirs += line;
    }
    std::cout << ours << (within ? " (all within 10%)" : " (NOT all within 10%)") << '\n'
              << theirs << '\n';
    return within ? EXIT_SUCCESS : EXIT_FAILURE;
}
