// A full check over https against the same check over http, both from nginx on loopback: into
// an empty folder (every file fetched, so the TLS cost of the transfers shows) and over an
// up-to-date tree (the list fetched, every file digested). Certificate and host name are
// verified against the host's own CA, as a launcher built with CORVANE_CA_FILE does. Wall
// time, paired rounds, medians; the target is https within 1.2x of http.
#include <cstdio>
#include <iostream>
#include <string>

#include "bench_host.h"

int main() {
    using namespace corvane::bench;
    try {
        ScratchDir scratch;
        const PublishedTree tree = publishTree(scratch.path());
        const fs::path certificates = scratch.path() / "tls";
        run("bash " + quoted(fs::path(CORVANE_SOURCE_DIR) / "scripts" / "host") + " certificate " +
            quoted(certificates));
        const int port = freeLoopbackPort();
        int tlsPort = freeLoopbackPort();
        while (tlsPort == port) {
            tlsPort = freeLoopbackPort();
        }
        Nginx nginx(scratch.path(), tree.www, port, TlsListener{tlsPort, certificates});
        const std::string http = "http://127.0.0.1:" + std::to_string(port) + "/";
        const std::string https = "https://127.0.0.1:" + std::to_string(tlsPort) + "/";
        const std::string ca = (certificates / "ca.pem").string();

        const fs::path target = scratch.path() / "target";
        const auto emptyTarget = [&] {
            fs::remove_all(target);
            fs::create_directories(target);
        };
        const fs::path upToDate = scratch.path() / "source";
        const fs::path hive = scratch.path() / "user.reg";
        const auto check = [&](const std::string& host, const fs::path& client, int expected) {
            patchRun(host + "patchlist_3/", host + "custom/", client, hive, false, expected,
                     host == https ? ca : "");
        };
        const auto medians = pairedMedians({
            {"update over http", [&] { check(http, target, 4); }, emptyTarget},
            {"update over https", [&] { check(https, target, 4); }, emptyTarget},
            {"check over http", [&] { check(http, upToDate, 7); }},
            {"check over https", [&] { check(https, upToDate, 7); }},
        });
        std::printf("%zu files\n", tree.files.size());
        std::printf(
            "full check into an empty folder: https %.2fx the time of http (medians %.3f s "
            "and %.3f s; target 1.20x)\n",
            medians[1] / medians[0], medians[1], medians[0]);
        std::printf(
            "full check of an up-to-date tree: https %.2fx the time of http (medians %.3f "
            "s and %.3f s; target 1.20x)\n",
            medians[3] / medians[2], medians[3], medians[2]);
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "https bench: " << failure.what() << "\n";
        return 1;
    }
}
