#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/RateCap.h"

namespace corvane {

// What the player chose for the network, for every connection of a run.
struct NetworkOptions {
    // The proxy's address; empty: the environment's proxy variables (http_proxy, https_proxy,
    // all_proxy, no_proxy), as libcurl reads them.
    std::string proxy;
    // The download cap shared by the run's connections; none: no cap.
    std::shared_ptr<RateCap> rateCap;
};

// A speed cap as the player writes it: a decimal number, an optional K, M or G (1024 based,
// any case) and an optional B, e.g. "500K", "2M", "1.5MB", "65536"; "0" means no cap. The
// bytes per second, or nothing for any other text.
std::optional<std::uint64_t> parseRateLimit(const std::string& text);
// The shortest text parseRateLimit reads back as the same cap, e.g. "2M", "1536K", "1000".
std::string rateLimitText(std::uint64_t bytesPerSecond);

// A proxy address as the player writes it: http://, https://, socks5:// or socks5h://, a host
// (a name, an IPv4 address or an IPv6 address in brackets), an optional port and an optional
// "/"; blanks around it are dropped and the scheme is taken in any case. A user name and
// password before the host are taken only when `allowCredentials`. The address as libcurl
// gets it (scheme in lower case, no trailing "/"); empty for an empty text; nothing for any
// other text.
std::optional<std::string> parseProxyUrl(const std::string& text, bool allowCredentials);
// The address with any user name and password left out, for the log and the window.
std::string proxyWithoutCredentials(const std::string& proxy);

}  // namespace corvane
