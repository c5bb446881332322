#include <cstdio>
#include <cstdlib>
#include <string>

#include "BuildConfig.h"
#include "support/BuildSettings.h"
#include "support/LauncherVersionNote.h"
#include "support/MirrorList.h"

CORVANE_LAUNCHER_VERSION_NOTE(CORVANE_VERSION)

namespace corvane {

namespace {

std::string fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

// The end-to-end launchers are built as the launcher is, except that the host they talk to is
// named at run time: CORVANE_E2E_HOST ("http://127.0.0.1:PORT/", ending with "/") is the base
// of the distribution, news and custom-list addresses, CORVANE_E2E_NEWS_HOST, when set, that of
// the news address alone, CORVANE_E2E_CA_FILE, when set, the CA an https host must chain to,
// and CORVANE_E2E_MIRRORS the mirrors after the host. Each test then serves on a port of its own.
BuildSettings BuildSettings::compiled() {
    const std::string host = fromEnvironment("CORVANE_E2E_HOST");
    if (host.empty() || !host.ends_with('/')) {
        std::fputs(
            "corvane (end-to-end build): CORVANE_E2E_HOST must name the host, ending with /\n",
            stderr);
        std::_Exit(2);
    }
    const std::string newsHost = fromEnvironment("CORVANE_E2E_NEWS_HOST");
    return BuildSettings{
        .distUrl = host,
        .distMirrors = parseMirrorList(fromEnvironment("CORVANE_E2E_MIRRORS")).bases,
        .newsUrl = (newsHost.empty() ? host : newsHost) + "news/",
        .customUrl = host + "custom/",
        .userAgent = CORVANE_USER_AGENT,
        .currentVersion = CORVANE_VERSION,
        .exeName = CORVANE_EXE_NAME,
        .publisherKey = CORVANE_PUBLISHER_KEY,
        .maxLauncherBytes = CORVANE_MAX_LAUNCHER_BYTES,
        .wine = CORVANE_WINE,
        .caFile = fromEnvironment("CORVANE_E2E_CA_FILE"),
        .maxListBytes = CORVANE_MAX_LIST_BYTES,
        .minFreeDiskBytes = CORVANE_MIN_FREE_DISK_BYTES};
}

}  // namespace corvane
