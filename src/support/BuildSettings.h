#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// The settings of the build, handed to components as a value so that tests can point a
// launcher at a loopback server on any port.
struct BuildSettings {
    std::string distUrl;  // distribution base address, ends with "/"
    // Further base addresses serving the same files, tried in order when one fails.
    std::vector<std::string> distMirrors;
    std::string newsUrl;    // news base address, ends with "/"
    std::string customUrl;  // custom-list base address, ends with "/"
    std::string userAgent;  // the 25-character token the distribution host recognises
    std::string currentVersion;
    std::string exeName;
    std::string publisherKey;  // Ed25519 public key as 64 hex digits; empty refuses updates
    std::uint64_t maxLauncherBytes = 0;
    std::string wine;    // runs a Windows game client; the environment's CORVANE_WINE overrides it
    std::string caFile;  // CA certificates for https hosts; empty: the system's store
    std::uint64_t maxListBytes = 64ULL << 20;  // largest patch or custom list accepted
    // A download or decode stops before the client folder's file system would keep less than
    // this free; 0 switches the floor off.
    std::uint64_t minFreeDiskBytes = 0;

    // The values this binary was built with.
    static BuildSettings compiled();
};

}  // namespace corvane
