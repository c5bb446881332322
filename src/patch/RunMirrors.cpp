/*
 * Keeps the list of base addresses that serve the same files, and the index of the one the run is
 * on. fetch splits an address into base and remainder, tries the remainder on each base in turn,
 * and moves the index to the host that answered; serverArea and areasOf follow that index.
 * readMirrorList uses fetch itself and then extends the list.
 */
#include "patch/RunMirrors.h"

#include <algorithm>

#include "patch/RetryPolicy.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "support/MirrorList.h"

namespace corvane {

namespace {

// A mirror list names a few addresses.
constexpr std::uint64_t kMaxMirrorListBytes = 64 * 1024;

}  // namespace

RunMirrors::RunMirrors(const BuildSettings& settings, const std::string& serverArea) {
    if (serverArea.starts_with(settings.distUrl)) {
        bases_ = withMirrors({settings.distUrl}, settings.distMirrors);
        serverFolder_ = serverArea.substr(settings.distUrl.size());
    } else {
        // One empty base keeps serverArea and areasOf working unchanged, while belowSomeBase finds
        // no match, so fetch goes straight to the address.
        bases_ = {""};
        serverFolder_ = serverArea;
    }
}

void RunMirrors::readMirrorList(Http& http, const ListTrust& trust) {
    if (bases_.front().empty()) {
        return;
    }
    const std::string address = bases_[answering_] + kMirrorListName;
    http.setMaxBodyBytes(kMaxMirrorListBytes);
    const RevalidatedRequests fresh(http);
    std::string text;
    try {
        text = fetch(
            address,
            [&](const std::string& on) { return getSignedText(http, on, kMirrorListName, trust); },
            [] { return false; });
    } catch (const HttpStatusError& status) {
        // A 404 means the host has no list, which is not worth a log line. After any failure
        // caught here the text stays empty.
        if (status.code() != 404) {
            logCaughtError("mirror list " + address + " unavailable");
        }
    } catch (const std::exception&) {
        logCaughtError("mirror list " + address + " not taken");
    }
    // The caller goes on using this Http object, so the list's own cap must not stay on it.
    http.setMaxBodyBytes(0);
    const MirrorList list = parseMirrorList(text);
    for (const std::string& word : list.rejected) {
        logError("mirror list " + address + ": \"" + word + "\" is no base address");
    }
    // The index answering_ is kept as it is, so the bases already known have to keep their places.
    bases_ = withMirrors(std::move(bases_), list.bases);
}

std::string RunMirrors::fetch(const std::string& address,
                              const std::function<std::string(const std::string&)>& get,
                              const std::function<bool()>& stopped) {
    if (!belowSomeBase(address)) {
        return get(address);
    }
    const std::string below = belowBase(address);
    for (std::size_t tried = 0;; ++tried) {
        // With three bases and the run on index 1, the order is 1, 2, 0.
        const std::size_t base = (answering_ + tried) % bases_.size();
        try {
            std::string answer = get(bases_[base] + below);
            answering_ = base;
            return answer;
        } catch (...) {
            if (!hostCannotServeNow(std::current_exception())) {
                // The host answered: what it said stands.
                answering_ = base;
                throw;
            }
            // The index is left alone here, so the next fetch begins on the same host as this one
            // did.
            if (stopped() || tried + 1 == bases_.size()) {
                throw;
            }
            logCaughtError(bases_[base] + below + " unavailable, the next host is asked");
        }
    }
}

std::vector<std::string> RunMirrors::areasOf(const std::string& area) const {
    const std::string below = belowBase(area);
    std::vector<std::string> areas;
    for (std::size_t tried = 0; tried < bases_.size(); ++tried) {
        areas.push_back(bases_[(answering_ + tried) % bases_.size()] + below);
    }
    return areas;
}

bool RunMirrors::belowSomeBase(const std::string& address) const {
    return std::any_of(bases_.begin(), bases_.end(), [&](const std::string& base) {
        return !base.empty() && address.starts_with(base);
    });
}

std::string RunMirrors::belowBase(const std::string& address) const {
    // One base may begin with another: with "dist/" and "dist/eu/", the address "dist/eu/a" must
    // give "a", not "eu/a". The longest match wins whatever the order of the list.
    std::size_t longest = 0;
    for (const std::string& base : bases_) {
        if (base.size() > longest && address.starts_with(base)) {
            longest = base.size();
        }
    }
    return address.substr(longest);
}

}  // namespace corvane
