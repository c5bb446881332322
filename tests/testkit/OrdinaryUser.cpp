/*
 * Runs a test body in a forked child that has given up root. As root, the parent first hands the
 * folder to the unprivileged user; otherwise the child runs as the current user. A failed check in
 * the child is recorded only in the child's memory, so expectAsOrdinaryUser turns it into an exit
 * code that the parent checks.
 */
#include "testkit/OrdinaryUser.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

namespace corvane::testkit {

int runAsOrdinaryUser(const std::filesystem::path& folder, const std::function<int()>& body) {
    const bool superuser = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    if (superuser) {
        for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
            EXPECT_EQ(::chown(item.path().c_str(), kNobody, kNobody), 0);
        }
        EXPECT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: after setuid the process may no longer change it.
        if (superuser && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(3);
        }
        ::_exit(body());
    }
    // A child ended by a signal has no exit code and gives -1.
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void expectAsOrdinaryUser(const std::filesystem::path& folder, const std::function<void()>& body) {
    const int outcome = runAsOrdinaryUser(folder, [&] {
        int code = 0;
        try {
            body();
            code = testing::Test::HasFailure() ? 1 : 0;
        } catch (const std::exception& failure) {
            std::printf("unexpected exception: %s\n", failure.what());
            code = 2;
        }
        // The child leaves through _exit, which flushes nothing.
        std::fflush(stdout);
        std::fflush(stderr);
        return code;
    });
    EXPECT_EQ(outcome, 0)
        << "as an ordinary user: 1 a check failed, 2 an exception, 3 no such user";
}

}  // namespace corvane::testkit
