#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace corvane {

// Whether the certificates a TLS server presented (DER, its own certificate first, then the
// intermediates it sent) lead to a CA of `caFile` (PEM) alone, are valid at `at`, are meant for
// a TLS server, and name `host` (a DNS name, or an IPv4 or IPv6 address without brackets): the
// check libcurl makes with the same file, for a peer that verified against another store.
// False, with the reason in the log, for anything else, an unreadable CA file among it.
bool chainTrustedByCaFile(
    const std::string& caFile, const std::vector<std::string>& derChain, const std::string& host,
    std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

}  // namespace corvane
