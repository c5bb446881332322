/*
 * Runs the fault-injecting relay for a test, on a thread or as a child program, and talks to it
 * over its control port. Starting either way fills port_ and controlPort_, which the rest relies
 * on: url() uses the first, and the setters and stats() go through control() to the second. stop()
 * ends whichever kind was started, and the destructor calls it.
 */
#include "testkit/FlakyHost.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "tools/flaky_host/RelayOptions.h"

namespace corvane::testkit {

namespace {

constexpr int kPatienceMs = 10'000;

std::runtime_error flakyError(const std::string& what) {
    return std::runtime_error("flaky host: " + what);
}

// Reads until a newline; throws after kPatienceMs so that a faulty test fails, not hangs.
std::string readLine(int descriptor) {
    // Read byte by byte, so nothing after the newline is taken from the descriptor.
    std::string line;
    char byte;
    while (line.empty() || line.back() != '\n') {
        pollfd wait{descriptor, POLLIN, 0};
        // The time limit starts anew for each byte. A result of 0 is the timeout and -1 an error
        // of poll; both end the wait.
        if (::poll(&wait, 1, kPatienceMs) <= 0) {
            throw flakyError("no answer within 10 s");
        }
        if (::read(descriptor, &byte, 1) != 1) {
            throw flakyError("ended without an answer");
        }
        line += byte;
    }
    line.pop_back();
    return line;
}

}  // namespace

FlakyHost::FlakyHost(FlakyHostSettings settings, FlakyHostRun run) {
    if (run == FlakyHostRun::ChildProcess) {
        startChild(settings);
    } else {
        startInProcess(settings);
    }
}

FlakyHost::~FlakyHost() {
    stop();
}

void FlakyHost::startInProcess(const FlakyHostSettings& settings) {
    relay_ = std::make_unique<flakyhost::Relay>(
        flakyhost::RelayOptions{.upstreamPort = settings.upstreamPort,
                                .delay = settings.delay,
                                .rateBytesPerSecond = settings.rateBytesPerSecond,
                                .rules = settings.rules,
                                .opaque = settings.opaque});
    port_ = relay_->port();
    controlPort_ = relay_->controlPort();
    // The thread holds a plain pointer, so the relay has to outlive it; stop() joins the thread
    // before the members are destroyed.
    thread_ = std::thread([relay = relay_.get()] { relay->run(); });
}

void FlakyHost::startChild(const FlakyHostSettings& settings) {
    std::vector<std::string> words = {program(),
                                      "--upstream",
                                      "127.0.0.1:" + std::to_string(settings.upstreamPort),
                                      "--delay-ms",
                                      std::to_string(settings.delay.count()),
                                      "--rate",
                                      std::to_string(settings.rateBytesPerSecond)};
    for (std::string& word : flakyhost::ruleWords(settings.rules)) {
        words.push_back(std::move(word));
    }
    if (settings.opaque) {
        words.emplace_back("--opaque");
    }
    // execv wants a null-terminated array of writable strings. The pointers lead into words, which
    // must not change from here on.
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);

    int output[2];
    // Close-on-exec keeps both pipe ends out of the program. The copy that dup2 makes as standard
    // output does not inherit the flag, so that one stays open.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        throw flakyError(std::string("pipe: ") + std::strerror(errno));
    }
    child_ = ::fork();
    if (child_ == 0) {
        // The relay goes with the test, even one that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(output[1], STDOUT_FILENO);
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(output[1]);
    // The parent has closed its writing end by now. If the child dies early, the pipe therefore
    // reports its end at once and readLine does not sit out its time limit.
    try {
        // A failed fork is handled inside the try so that the reading end is closed on this path
        // too.
        if (child_ < 0) {
            throw flakyError(std::string("fork: ") + std::strerror(errno));
        }
        std::istringstream ports(readLine(output[0]));
        if (!(ports >> port_ >> controlPort_)) {
            throw flakyError("no ports in its first line");
        }
    } catch (...) {
        ::close(output[0]);
        // The destructor does not run for an object whose constructor throws, so the child has to
        // be ended and reaped here.
        stop();
        throw;
    }
    ::close(output[0]);
}

std::string FlakyHost::url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

// Opens a new connection for each command, sends one line and waits for one line back. The socket
// is closed whether this succeeds or throws.
std::string FlakyHost::control(const std::string& line) const {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        throw flakyError(std::string("socket: ") + std::strerror(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(controlPort_));
    const std::string sent = line + "\n";
    try {
        // MSG_NOSIGNAL turns a connection closed by the relay into an error; otherwise SIGPIPE
        // would end the test program. A partly sent line counts as a failure.
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::send(socket, sent.data(), sent.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(sent.size())) {
            throw flakyError(std::string("control port: ") + std::strerror(errno));
        }
        std::string reply = readLine(socket);
        ::close(socket);
        return reply;
    } catch (...) {
        ::close(socket);
        throw;
    }
}

// The rules travel as words on one line, in the same form that startChild puts on the command
// line. An empty list sends the bare word "rules".
void FlakyHost::setRules(const std::vector<FaultRule>& rules) {
    std::string line = "rules";
    for (const std::string& word : flakyhost::ruleWords(rules)) {
        line += " " + word;
    }
    if (const std::string reply = control(line); reply != "ok") {
        throw flakyError(line + ": " + reply);
    }
}

void FlakyHost::setDelay(std::chrono::milliseconds delay) {
    if (const std::string reply = control("delay " + std::to_string(delay.count()));
        reply != "ok") {
        throw flakyError(reply);
    }
}

void FlakyHost::setRate(std::uint64_t bytesPerSecond) {
    if (const std::string reply = control("rate " + std::to_string(bytesPerSecond));
        reply != "ok") {
        throw flakyError(reply);
    }
}

RelayStats FlakyHost::stats() const {
    const std::string reply = control("stats");
    std::istringstream words(reply);
    std::string connections, requests, faults;
    RelayStats stats;
    // The reply alternates labels and numbers, such as "connections 3 requests 5 faults 1". The
    // labels are read to step over them, so the numbers count by position.
    if (!(words >> connections >> stats.connections >> requests >> stats.requests >> faults >>
          stats.faults)) {
        throw flakyError("stats: " + reply);
    }
    return stats;
}

int FlakyHost::stop() {
    // The destructor calls this again after a test has done so; joining the thread or waiting for
    // the child a second time would be an error.
    if (stopped_) {
        return exitStatus_;
    }
    stopped_ = true;
    if (relay_) {
        relay_->stop();
        thread_.join();
        exitStatus_ = 0;
    } else if (child_ > 0) {
        ::kill(child_, SIGTERM);
        // waitpid collects the exit status and keeps the child from staying behind as a zombie. A
        // child ended by the signal itself, without exiting, gives -1.
        int status = 0;
        ::waitpid(child_, &status, 0);
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return exitStatus_;
}

}  // namespace corvane::testkit
