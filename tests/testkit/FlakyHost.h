#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/flaky_host/FaultRule.h"
#include "tools/flaky_host/Relay.h"

namespace corvane::testkit {

using flakyhost::FaultKind;
using flakyhost::FaultRule;
using flakyhost::RelayStats;

struct FlakyHostSettings {
    int upstreamPort = 0;  // on 127.0.0.1: a TestServer's or nginx's
    std::chrono::milliseconds delay{0};
    std::uint64_t rateBytesPerSecond = 0;
    std::vector<FaultRule> rules{};
    // Relays a TLS stream: delay and rate only, no rules.
    bool opaque = false;
};

// Where the relay runs: on a thread of the test, or as the corvane-flaky-host program.
enum class FlakyHostRun { InProcess, ChildProcess };

// The flaky host between a test's client and its host, started with the object and stopped
// with it. Both ways of running are driven through the relay's control port, so a test may
// switch faults between attempts either way.
//
//     TestServer server;
//     server.route("/big", Reply{.body = body});
//     FlakyHost flaky({.upstreamPort = server.port(),
//                      .rules = {{.kind = FaultKind::Cut, .afterBytes = 1000, .times = 1}}});
//     http.get(flaky.url("/big"));   // cut after 1000 body bytes
//     http.get(flaky.url("/big"));   // whole
//     flaky.setRules({{.kind = FaultKind::Unavailable, .times = 2, .retryAfterSeconds = 3}});
class FlakyHost {
  public:
    explicit FlakyHost(FlakyHostSettings settings, FlakyHostRun run = FlakyHostRun::InProcess);
    ~FlakyHost();
    FlakyHost(const FlakyHost&) = delete;
    FlakyHost& operator=(const FlakyHost&) = delete;

    int port() const { return port_; }
    int controlPort() const { return controlPort_; }
    // "http://127.0.0.1:<port>" followed by `target`.
    std::string url(const std::string& target) const;

    // Each applies to what the relay reads from now on; a rejected line throws.
    void setRules(const std::vector<FaultRule>& rules);
    void setDelay(std::chrono::milliseconds delay);
    void setRate(std::uint64_t bytesPerSecond);
    RelayStats stats() const;
    // One line of the control port, answered with its reply line.
    std::string control(const std::string& line) const;

    // The corvane-flaky-host program of this build.
    static std::string program() { return CORVANE_FLAKY_HOST_PROGRAM; }

    // Stops the relay (SIGTERM for the program) and returns its exit status: 0 when it
    // stopped cleanly. Later calls return the same.
    int stop();

  private:
    void startChild(const FlakyHostSettings& settings);
    void startInProcess(const FlakyHostSettings& settings);

    int port_ = 0;
    int controlPort_ = 0;
    std::unique_ptr<flakyhost::Relay> relay_;
    std::thread thread_;
    pid_t child_ = -1;
    int exitStatus_ = -1;
    bool stopped_ = false;
};

}  // namespace corvane::testkit
