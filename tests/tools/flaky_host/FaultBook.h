#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FaultRule.h"

namespace corvane::flakyhost {

// A rule that a forwarded request exposed its response to; it fires only if the book still
// lets it (see FaultBook::fire).
struct ArmedFault {
    FaultRule rule;
    std::size_t index = 0;
    std::uint64_t generation = 0;
};

// The relay's fault rules and how often each has fired. Replacing the rules disarms every
// fault armed under the old ones, so a test that switches faults between attempts gets exactly
// the new ones.
class FaultBook {
  public:
    void replace(std::vector<FaultRule> rules);
    std::vector<FaultRule> rules() const;

    // The first rule whose path prefix `target` starts with and that has firings left. An
    // Unavailable rule fires here and then; a byte rule is only armed.
    std::optional<ArmedFault> match(const std::string& target);
    // Whether an armed byte fault fires now that its response reached the fault point; counts
    // the firing when it does.
    bool fire(const ArmedFault& armed);
    // Faults fired so far, under any rules.
    std::uint64_t firedCount() const;

  private:
    bool hasFiringsLeft(std::size_t index) const;

    mutable std::mutex mutex_;
    std::vector<FaultRule> rules_;
    std::vector<std::uint64_t> fired_;
    std::uint64_t generation_ = 0;
    std::uint64_t firedTotal_ = 0;
};

}  // namespace corvane::flakyhost
