/*
 * Keeps the rules and their firing counts behind one mutex, and hands out copies of rules stamped
 * with a generation, so a fault armed earlier can be checked again when its response reaches the
 * fault point.
 */
#include "FaultBook.h"

namespace corvane::flakyhost {

void FaultBook::replace(std::vector<FaultRule> rules) {
    std::lock_guard lock(mutex_);
    rules_ = std::move(rules);
    // The counts run parallel to rules_, index by index, and start again from zero.
    fired_.assign(rules_.size(), 0);
    ++generation_;
}

std::vector<FaultRule> FaultBook::rules() const {
    std::lock_guard lock(mutex_);
    return rules_;
}

// The caller must hold mutex_, and `index` must lie within rules_.
bool FaultBook::hasFiringsLeft(std::size_t index) const {
    return !rules_[index].times || fired_[index] < *rules_[index].times;
}

std::optional<ArmedFault> FaultBook::match(const std::string& target) {
    std::lock_guard lock(mutex_);
    for (std::size_t index = 0; index < rules_.size(); ++index) {
        const FaultRule& rule = rules_[index];
        // Searching backwards from position 0 tests for a prefix only; an empty prefix matches any
        // target.
        if (target.rfind(rule.pathPrefix, 0) != 0 || !hasFiringsLeft(index)) {
            continue;
        }
        if (rule.kind == FaultKind::Unavailable) {
            ++fired_[index];
            ++firedTotal_;
        }
        return ArmedFault{rule, index, generation_};
    }
    return std::nullopt;
}

bool FaultBook::fire(const ArmedFault& armed) {
    std::lock_guard lock(mutex_);
    // The generation is compared first, since an old index may lie outside the new rules. With
    // `times` 1 and two responses armed, the first to get here fires and the second passes whole.
    if (armed.generation != generation_ || !hasFiringsLeft(armed.index)) {
        return false;
    }
    ++fired_[armed.index];
    ++firedTotal_;
    return true;
}

std::uint64_t FaultBook::firedCount() const {
    std::lock_guard lock(mutex_);
    return firedTotal_;
}

}  // namespace corvane::flakyhost
