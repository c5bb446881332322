#pragma once

#include <functional>
#include <memory>

namespace corvane {

// When a decoded file may replace its target: not before the file ahead of it in the queue
// has been handed off, so that targets change in the queue's order even while two files
// decode at once. The worker grants the turn, or refuses it when the run ends first; the
// decode waits for that answer before it renames, and stops early once refused.
class ReplaceTurn {
  public:
    ReplaceTurn();
    // A turn still open is refused, so that no decode waits for it forever.
    ~ReplaceTurn();
    ReplaceTurn(ReplaceTurn&& other) noexcept;
    ReplaceTurn& operator=(ReplaceTurn&& other) noexcept;
    ReplaceTurn(const ReplaceTurn&) = delete;
    ReplaceTurn& operator=(const ReplaceTurn&) = delete;

    // The first answer holds; later ones do nothing.
    void grant();
    void refuse();

    // For the decode, on any thread: blocks until the turn is answered, true when granted.
    std::function<bool()> waiter() const;
    // For the decode, on any thread: true once the turn is refused.
    std::function<bool()> refusedCheck() const;

  private:
    struct State;
    void answer(bool granted);

    std::shared_ptr<State> state_;
};

}  // namespace corvane
