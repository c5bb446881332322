#pragma once

#include <string>

namespace corvane {

// Sends the web views' connections through the player's proxy, as the launcher's HTTP client
// does: an http:// or socks5:// (socks5h://) address as parseProxyUrl gives it, or, when empty,
// the environment's proxy variables. The engine has no https:// proxy: with one the views
// take the environment's, and the log says so. Loopback addresses always go direct. The
// engine reads the setting at its next request; every view of the process shares it.
void useProxyInBrowsers(const std::string& proxy);

}  // namespace corvane
