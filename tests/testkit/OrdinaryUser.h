#pragma once

#include <filesystem>
#include <functional>

namespace corvane::testkit {

// Runs `body` in a child process as an ordinary user that owns `folder` and everything in it,
// since file permissions do not bind the superuser (CI runs as root); returns the child's exit
// code, or -1 when it did not exit.
int runAsOrdinaryUser(const std::filesystem::path& folder, const std::function<int()>& body);

// Runs a test's own checks as an ordinary user, as runAsOrdinaryUser does: the child reports
// each failed check itself, and the test fails when any did or the body threw.
void expectAsOrdinaryUser(const std::filesystem::path& folder, const std::function<void()>& body);

}  // namespace corvane::testkit
