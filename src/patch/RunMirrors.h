#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/SignedText.h"
#include "support/BuildSettings.h"

namespace corvane {

class Http;

// The hosts a patch run fetches from: the distribution host, the build's mirrors, then those
// of the host's signed mirror list; each serves the same files below its own base address.
// The run begins on the first that answers. Worker thread.
class RunMirrors {
  public:
    // `serverArea` is the server folder's address. Only one below the distribution base
    // address has its counterpart on the mirrors; another is fetched from where it is.
    RunMirrors(const BuildSettings& settings, const std::string& serverArea);

    // The server folder's address on the host the run is on.
    std::string serverArea() const { return bases_[answering_] + serverFolder_; }

    // Takes in the mirrors that the host's mirror list names, read from the first host that
    // answers. A missing list, one refused or that no host gives leaves the mirrors as they
    // are, with a log line.
    void readMirrorList(Http& http, const ListTrust& trust);

    // `get` of `address` on the host the run is on, and, while a
    // host cannot be reached or answers that it cannot serve now (5xx, 408, 429), of the same
    // address on each host after it in turn. The first that answers, even with another error, is
    // the run's host from then on. Throws what that host answered, the last host's failure, or the
    // failure at hand once `stopped` holds. An address on none of the hosts (a custom list
    // elsewhere) is fetched where it is.
    std::string fetch(const std::string& address,
                      const std::function<std::string(const std::string& address)>& get,
                      const std::function<bool()>& stopped);

    // `area` (an address on one of the hosts) on every host, that host first and the
    // others after it in their order.
    std::vector<std::string> areasOf(const std::string& area) const;

  private:
    bool belowSomeBase(const std::string& address) const;
    // The address as it is below the base address of the host it is on.
    std::string belowBase(const std::string& address) const;

    std::vector<std::string> bases_;
    std::string serverFolder_;  // below each base
    std::size_t answering_ = 0;
};

}  // namespace corvane
