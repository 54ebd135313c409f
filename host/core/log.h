// The host's log, shared by the OneBot adapter and the web console: one line per entry on
// standard error, with a time and a level, safe to write from any thread. The last
// kKeptLogEntries entries are also kept in memory for the console's 日志 page.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace robothost {

enum class LogLevel { kDebug, kInfo, kWarning, kError };

// "debug", "info", "warning" (or "warn"), "error"; false for anything else.
[[nodiscard]] bool ParseLogLevel(std::string_view name, LogLevel& level);

// Entries below `level` are dropped from then on.
void SetLogLevel(LogLevel level);

void Log(LogLevel level, std::string_view message);
inline void LogDebug(std::string_view message) { Log(LogLevel::kDebug, message); }
inline void LogInfo(std::string_view message) { Log(LogLevel::kInfo, message); }
inline void LogWarning(std::string_view message) { Log(LogLevel::kWarning, message); }
inline void LogError(std::string_view message) { Log(LogLevel::kError, message); }

// "debug", "info", "warning", "error".
std::string_view LogLevelName(LogLevel level);

inline constexpr std::size_t kKeptLogEntries = 1000;

struct LogEntry {
  std::chrono::system_clock::time_point time;
  LogLevel level = LogLevel::kInfo;
  std::string message;
};

// Keeps an entry among the recent ones without writing it, for a host that prints its own
// lines (the terminal chat). Log keeps every entry it writes.
void KeepLogEntry(LogLevel level, std::string_view message);

// At most `count` of the kept entries at `at_least` or above, newest first.
std::vector<LogEntry> RecentLogEntries(LogLevel at_least, std::size_t count);

}  // namespace robothost
