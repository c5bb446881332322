#pragma once

#include <filesystem>
#include <functional>

namespace corvane::testkit {

// Runs `body` in a child process as an ordinary user that owns `folder` and everything in it,
// since file permissions do not bind the superuser (CI runs as root); returns the child's exit
// code, or -1 when it did not exit.
int runAsOrdinaryUser(const std::filesystem::path& folder, const std::function<int()>& body);

}  // namespace corvane::testkit
