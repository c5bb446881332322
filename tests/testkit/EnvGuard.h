/*
 * Saves the value of an environment variable, changes it, and puts the old state back on
 * destruction; guards for one name must end in reverse order.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace corvane::testkit {

// Sets or unsets an environment variable for the life of the object.
class EnvGuard {
  public:
    EnvGuard(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str()); old != nullptr) {
            // Copied because a later setenv may invalidate the pointer. Left empty, it makes the
            // destructor unset the variable.
            previous_ = old;
        }
        apply(value);
    }
    ~EnvGuard() { apply(previous_); }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

  private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace corvane::testkit
