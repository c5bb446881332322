#include "platform/Log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testkit/EnvGuard.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testkit::EnvGuard;
using testkit::TempDir;

// 2026-12-17 05:40:12 UTC.
std::chrono::system_clock::time_point fixedMoment() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1797486012));
}

std::vector<std::string> linesOf(const fs::path& file) {
    std::istringstream text(TempDir::read(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(LogTest, WritesUtcTimeLevelAndTextAndCreatesItsFolder) {
    TempDir dir;
    EnvGuard zone("TZ", "America/New_York");
    Log log(dir.path() / "state" / "corvane" / "corvane.log", Log::kDefaultCapBytes, fixedMoment);
    log.write(Log::Level::Error, "fetch http://h/x failed: HTTP 404");
    log.write(Log::Level::Info, "second");
    EXPECT_EQ(
        linesOf(log.file()),
        (std::vector<std::string>{"2026-12-17T05:40:12Z ERROR fetch http://h/x failed: HTTP 404",
                                  "2026-12-17T05:40:12Z INFO second"}));
}

TEST(LogTest, ControlCharactersCannotForgeALine) {
    TempDir dir;
    Log log(dir.path() / "corvane.log", Log::kDefaultCapBytes, fixedMoment);
    log.write(Log::Level::Error, "bad name a\nZ ERROR forged\r\x1b[1m");
    EXPECT_EQ(linesOf(log.file()),
              std::vector<std::string>{
                  "2026-12-17T05:40:12Z ERROR bad name a\\x0AZ ERROR forged\\x0D\\x1B[1m"});
}

TEST(LogTest, KeepsOneOlderFileOnceTheCapIsReached) {
    TempDir dir;
    const std::uintmax_t cap = 200;
    Log log(dir.path() / "corvane.log", cap, fixedMoment);
    fs::path older = dir.path() / "corvane.log.1";
    for (int i = 0; i < 40; ++i) {
        log.write(Log::Level::Info, "line " + std::to_string(i));
        ASSERT_LE(fs::file_size(log.file()), cap) << i;
    }
    std::vector<std::string> recent = linesOf(log.file());
    std::vector<std::string> previous = linesOf(older);
    ASSERT_FALSE(recent.empty());
    ASSERT_FALSE(previous.empty());
    EXPECT_EQ(recent.back(), "2026-12-17T05:40:12Z INFO line 39");
    // The older file ends right where the current one begins: nothing in between was lost.
    EXPECT_EQ(previous.back().substr(26), "line " + std::to_string(39 - recent.size()));
    EXPECT_FALSE(fs::exists(dir.path() / "corvane.log.2"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(LogTest, LinesFromManyThreadsStayWhole) {
    TempDir dir;
    Log log(dir.path() / "corvane.log", Log::kDefaultCapBytes, fixedMoment);
    const int threads = 6;
    const int perThread = 150;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&log, t] {
            for (int i = 0; i < perThread; ++i) {
                log.write(Log::Level::Info, "thread " + std::to_string(t) + " line " +
                                                std::to_string(i) + std::string(40, 'x'));
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    std::vector<std::string> lines = linesOf(log.file());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * perThread));
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.starts_with("2026-12-17T05:40:12Z INFO thread ")) << line;
        EXPECT_TRUE(line.ends_with(std::string(40, 'x'))) << line;
    }
}

TEST(LogTest, AFileThatCannotBeWrittenRaisesNothing) {
    TempDir dir;
    // A file where the log's folder should be fails even for root.
    dir.write("blocked", "");
    Log log(dir.path() / "blocked" / "corvane.log");
    EXPECT_NO_THROW(log.write(Log::Level::Error, "lost"));
    EXPECT_FALSE(fs::exists(dir.path() / "blocked" / "corvane.log"));
}

TEST(LogTest, DefaultFileFollowsTheStateFolder) {
    EnvGuard home("HOME", "/home/player");
    {
        EnvGuard state("XDG_STATE_HOME", "/var/state");
        EXPECT_EQ(Log::defaultFile(), fs::path("/var/state/corvane/corvane.log"));
    }
    {
        EnvGuard state("XDG_STATE_HOME", "relative/state");
        EXPECT_EQ(Log::defaultFile(), fs::path("/home/player/.local/state/corvane/corvane.log"));
    }
    EnvGuard state("XDG_STATE_HOME", std::nullopt);
    EXPECT_EQ(Log::defaultFile(), fs::path("/home/player/.local/state/corvane/corvane.log"));
}

TEST(LogTest, CaughtErrorsCarryTheirTypeAndDetail) {
    TempDir dir;
    EnvGuard state("XDG_STATE_HOME", dir.path().string());
    try {
        throw std::out_of_range("entry 7 of the list");
    } catch (...) {
        logCaughtError("patch run failed");
    }
    try {
        throw 42;
    } catch (...) {
        logCaughtError("odd failure");
    }
    std::vector<std::string> lines = linesOf(dir.path() / "corvane" / "corvane.log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(
        lines[0].ends_with(" ERROR patch run failed: std::out_of_range: entry 7 of the list"))
        << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" ERROR odd failure: an exception of unknown type")) << lines[1];
}

}  // namespace
}  // namespace corvane
