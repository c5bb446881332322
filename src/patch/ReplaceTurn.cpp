/*
 * Passes one yes-or-no answer from the owner of a turn to the functions handed out by waiter and
 * refusedCheck. They share a state guarded by its mutex, and each holds its own reference to it,
 * so they stay usable after the turn is moved or destroyed.
 */
#include "patch/ReplaceTurn.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace corvane {

struct ReplaceTurn::State {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<bool> granted;
};

ReplaceTurn::ReplaceTurn() : state_(std::make_shared<State>()) {}

ReplaceTurn::~ReplaceTurn() {
    // A moved-from turn has no state left and nothing to refuse.
    if (state_) {
        refuse();
    }
}

ReplaceTurn::ReplaceTurn(ReplaceTurn&& other) noexcept = default;

ReplaceTurn& ReplaceTurn::operator=(ReplaceTurn&& other) noexcept {
    if (this != &other) {
        // The turn being overwritten is answered first, or its waiter would block forever.
        if (state_) {
            refuse();
        }
        state_ = std::move(other.state_);
    }
    return *this;
}

void ReplaceTurn::grant() {
    answer(true);
}

void ReplaceTurn::refuse() {
    answer(false);
}

void ReplaceTurn::answer(bool granted) {
    {
        std::lock_guard guard(state_->mutex);
        if (state_->granted) {
            return;
        }
        state_->granted = granted;
    }
    state_->answered.notify_all();
}

std::function<bool()> ReplaceTurn::waiter() const {
    return [state = state_] {
        std::unique_lock lock(state->mutex);
        // The predicate covers an answer given before the wait began, as well as spurious
        // wake-ups.
        state->answered.wait(lock, [&] { return state->granted.has_value(); });
        return *state->granted;
    };
}

std::function<bool()> ReplaceTurn::refusedCheck() const {
    return [state = state_] {
        std::lock_guard guard(state->mutex);
        return state->granted.has_value() && !*state->granted;
    };
}

}  // namespace corvane
