#pragma once

#include <functional>

namespace corvane {

// Runs a step when the scope ends, however it ends.
class ScopeExit {
  public:
    explicit ScopeExit(std::function<void()> step) : step_(std::move(step)) {}
    ~ScopeExit() { step_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

  private:
    std::function<void()> step_;
};

}  // namespace corvane
