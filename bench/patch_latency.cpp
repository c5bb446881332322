// An update of small files (1 to 4 KiB) into an empty folder, from nginx through the flaky
// host's 10 ms each way (a 20 ms round trip, a good home link), against the same update from
// nginx directly: what the round trips cost the update. Over https, where the host speaks
// HTTP/2 as the deployed hosts do, for 2,000 and 20,000 files; and over plain HTTP/1.1, whose
// requests in flight are bounded by the connections a launcher opens to one host. Wall time,
// paired rounds, medians.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench_host.h"
#include "testkit/FlakyHost.h"

namespace {

using namespace corvane;
using namespace corvane::bench;

// A published tree of `count` small files, served plain and over TLS by one nginx.
struct SmallFilesHost {
    SmallFilesHost(const fs::path& folder, int count, const fs::path& certificates)
        : www(folder / "www") {
        const fs::path source = folder / "source";
        const fs::path area = www / "patchlist_3";
        std::cout << "generating " << count << " small files..." << std::endl;
        const auto files = generateSmallFiles(source, count, 4);
        writeFileList(folder / "files.txt", files);
        run("cd " + quoted(source) + " && xargs -0 -P2 -I{} sh -c " +
            "'mkdir -p \"$0/$(dirname \"$1\")\" && bzip2 -9 -c \"$1\" > \"$0/$1.zip\"' " +
            quoted(area) + " {} < " + quoted(folder / "files.txt"));
        std::ofstream(area / "patchlist.patchl", std::ios::binary) << patchListOf(source, files);
        writeEmptyCustomLists(www);
        port = freeLoopbackPort();
        tlsPort = freeLoopbackPort();
        while (tlsPort == port) {
            tlsPort = freeLoopbackPort();
        }
        nginx.emplace(folder, www, port, TlsListener{tlsPort, certificates});
    }

    fs::path www;
    int port = 0;
    int tlsPort = 0;
    std::optional<Nginx> nginx;
};

// The median times of the update through the delay and without it.
struct Latency {
    double delayed;
    double direct;
};

Latency measure(ScratchDir& scratch, const std::string& delayedHost, const std::string& directHost,
                const std::string& caFile) {
    const fs::path target = scratch.path() / "target";
    const auto emptyTarget = [&] { scratch.emptyFolder(target); };
    const auto update = [&](const std::string& host) {
        patchRun(host + "patchlist_3/", host + "custom/", target, scratch.path() / "user.reg",
                 false, 4, caFile);
    };
    const auto medians = pairedMedians({
        {"20 ms round trip", [&] { update(delayedHost); }, emptyTarget},
        {"no delay", [&] { update(directHost); }, emptyTarget},
    });
    return Latency{medians[0], medians[1]};
}

void print(const char* what, int files, const Latency& latency) {
    std::printf(
        "%s: %.2fx (%d files through a 20 ms round trip vs without delay; medians %.3f s and "
        "%.3f s; target 2x)\n",
        what, latency.delayed / latency.direct, files, latency.delayed, latency.direct);
}

}  // namespace

int main() {
    try {
        ScratchDir scratch;
        const fs::path certificates = scratch.path() / "tls";
        run("bash " + quoted(fs::path(CORVANE_SOURCE_DIR) / "scripts" / "host") + " certificate " +
            quoted(certificates));
        const std::string ca = (certificates / "ca.pem").string();
        for (const int count : {2000, 20000}) {
            const fs::path folder = scratch.path() / std::to_string(count);
            fs::create_directories(folder);
            SmallFilesHost host(folder, count, certificates);
            testkit::FlakyHost delayedTls({.upstreamPort = host.tlsPort,
                                           .delay = std::chrono::milliseconds(10),
                                           .opaque = true},
                                          testkit::FlakyHostRun::ChildProcess);
            const std::string tlsBase = "https://127.0.0.1:";
            const Latency overHttp2 =
                measure(scratch, tlsBase + std::to_string(delayedTls.port()) + "/",
                        tlsBase + std::to_string(host.tlsPort) + "/", ca);
            print("latency", count, overHttp2);
            if (count == 2000) {
                testkit::FlakyHost delayed(
                    {.upstreamPort = host.port, .delay = std::chrono::milliseconds(10)},
                    testkit::FlakyHostRun::ChildProcess);
                const Latency overHttp1 =
                    measure(scratch, delayed.url("/"),
                            "http://127.0.0.1:" + std::to_string(host.port) + "/", "");
                print("latency over HTTP/1.1", count, overHttp1);
            }
        }
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "latency bench: " << failure.what() << "\n";
        return 1;
    }
}
