#pragma once

#include <filesystem>
#include <string>

#include "platform/Log.h"
#include "testkit/EnvGuard.h"
#include "testkit/TempDir.h"

namespace corvane::testkit {

// Points the player's log at a folder of its own for the life of the object, so that a test
// can read what the code under test logged.
class LogCapture {
  public:
    LogCapture() : state_("XDG_STATE_HOME", folder_.path().string()) {}

    std::string text() const {
        const std::filesystem::path file = Log::defaultFile();
        return std::filesystem::exists(file) ? TempDir::read(file) : std::string();
    }

  private:
    TempDir folder_;
    EnvGuard state_;
};

}  // namespace corvane::testkit
