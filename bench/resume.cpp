// A large file's download cut at 90%, then the next run: what it fetches and how long it takes,
// against curl --continue-at - from the same kept bytes followed by bzip2 -d, through the same
// relay in front of nginx on loopback. The first run stalls at the cut (the relay holds the
// rest) and is cancelled once every byte before it reached the client; the second run's bytes
// are those the worker counts in its log line.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include "bench_host.h"
#include "patch/KeptDownloads.h"
#include "testkit/Content.h"
#include "testkit/FlakyHost.h"

namespace {

using namespace corvane;
using namespace corvane::bench;

constexpr std::size_t kContentBytes = 128 << 20;
constexpr double kMiB = 1 << 20;

std::uint64_t keptBytes(const fs::path& client) {
    std::error_code none;
    for (const auto& item : fs::directory_iterator(client / kKeptDownloadsFolderName, none)) {
        if (item.path().extension() == ".part") {
            return fs::file_size(item.path());
        }
    }
    return 0;
}

// A run of server 3 cancelled once `cut` bytes of the archive are kept.
void runCutAt(const std::string& area, const std::string& customUrl, const fs::path& client,
              const fs::path& hive, std::uint64_t cut) {
    BenchWorker run(area, customUrl, client, hive);
    std::thread canceller([&] {
        while (keptBytes(client) < cut) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        run.worker().terminate();
        run.worker().disconnectHttp();
    });
    run.worker().resume();
    run.worker().waitFor();
    canceller.join();
}

// The bytes of the last patch run's log line.
double loggedRunBytes(const fs::path& log) {
    std::ifstream in(log);
    const std::regex runLine(R"(patch run: .* fetched, (\d+) bytes,)");
    double bytes = -1;
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, match, runLine)) {
            bytes = std::stod(match[1]);
        }
    }
    return bytes;
}

std::string commandOutput(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    if (pclose(pipe) != 0) {
        throw std::runtime_error("failed: " + command);
    }
    return output;
}

}  // namespace

int main() {
    try {
        ScratchDir scratch;
        ::setenv("XDG_STATE_HOME", (scratch.path() / "state").c_str(), 1);
        const fs::path area = scratch.path() / "www" / "patchlist_3";
        fs::create_directories(area);
        std::cout << "generating and compressing " << (kContentBytes >> 20) << " MiB..."
                  << std::endl;
        const std::string content = testkit::randomBytes(kContentBytes, 3, 16);
        std::ofstream(scratch.path() / "big.dat", std::ios::binary) << content;
        run("bzip2 -1 -c " + quoted(scratch.path() / "big.dat") + " > " +
            quoted(area / "big.dat.zip"));
        std::ofstream(area / "patchlist.patchl", std::ios::binary)
            << "[CRITICAL]\r\n[NORMAL]\r\n\\big.dat;" << testkit::md5TextOf(content) << "\r\n";
        writeEmptyCustomLists(scratch.path() / "www");
        const std::uint64_t archiveBytes = fs::file_size(area / "big.dat.zip");
        const std::uint64_t cut = archiveBytes * 9 / 10;

        const int port = freeLoopbackPort();
        Nginx nginx(scratch.path(), scratch.path() / "www", port);
        testkit::FlakyHost relay({.upstreamPort = port});
        const std::string host = relay.url("/");
        const std::string target = "/patchlist_3//big.dat.zip";
        const fs::path client = scratch.path() / "client";
        const fs::path hive = scratch.path() / "user.reg";

        relay.setRules({{.kind = testkit::FaultKind::Stall,
                         .afterBytes = cut,
                         .times = 1,
                         .pathPrefix = target}});
        runCutAt(host + "patchlist_3/", host + "custom/", client, hive, cut);
        relay.setRules({});
        const std::uint64_t kept = keptBytes(client);
        const double ourSeconds = timedPatchRun(host, client, hive, false);
        const double ourBytes =
            loggedRunBytes(scratch.path() / "state" / "corvane" / "corvane.log");

        // curl from the same kept bytes, then the decode and the digest the worker does.
        const fs::path part = scratch.path() / "curl.zip";
        run("head -c " + std::to_string(kept) + " " + quoted(area / "big.dat.zip") + " > " +
            quoted(part));
        std::string curlBytes;
        const double curlSeconds = wallSeconds([&] {
            curlBytes = commandOutput("curl -sf -C - -o " + quoted(part) +
                                      " -w '%{size_download}' '" + relay.url(target) + "'");
            run("bzip2 -dc " + quoted(part) + " | tee " + quoted(scratch.path() / "curl.dat") +
                " | md5sum > /dev/null");
        });

        std::printf(
            "resume: %.1f MiB vs %.1f MiB by curl --continue-at - (archive %.1f MiB, cut at "
            "90%%); second run %.2fx vs curl --continue-at - + bzip2 -d (%.3f s and %.3f s)\n",
            ourBytes / kMiB, std::stod(curlBytes) / kMiB, archiveBytes / kMiB,
            curlSeconds / ourSeconds, ourSeconds, curlSeconds);
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "resume bench: " << failure.what() << "\n";
        return 1;
    }
}
