#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace corvane {

// The player's log: one line per event, "2026-12-17T05:40:12Z ERROR text", appended to a file
// that a player can send along with a report. Safe from any thread and from several launchers
// at once; a failure to write it is never raised to the caller.
class Log {
  public:
    enum class Level { Info, Error };
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::uintmax_t kDefaultCapBytes = 1024 * 1024;

    // Once the file would grow past `capBytes`, it becomes "<file>.1" (replacing the older one)
    // and a new file begins.
    explicit Log(std::filesystem::path file, std::uintmax_t capBytes = kDefaultCapBytes,
                 WallClock clock = std::chrono::system_clock::now);

    void write(Level level, std::string_view text) const;
    const std::filesystem::path& file() const { return file_; }

    // $XDG_STATE_HOME/corvane/corvane.log, by default ~/.local/state/corvane/corvane.log.
    static std::filesystem::path defaultFile();

  private:
    std::filesystem::path file_;
    std::uintmax_t capBytes_;
    WallClock clock_;
};

// The calls every layer uses; they write to Log::defaultFile() as it stands at the call.
void logInfo(std::string_view text);
void logError(std::string_view text);
// Inside a catch block: logs "<context>: <what the caught exception says>" as an error.
void logCaughtError(std::string_view context);

}  // namespace corvane
