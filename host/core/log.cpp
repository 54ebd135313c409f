// Log lines on standard error, serialised by a mutex so lines of two threads never mix.
#include "host/core/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>

#include "host/platform/clock.h"
#include "host/platform/terminal.h"

namespace robothost {
namespace {

// Atomic, so SetLogLevel and Log on different threads need no lock for the level.
std::atomic<LogLevel> minimum_level{LogLevel::kInfo};
// Serialises the writes to standard error.
std::mutex log_mutex;
// Guards `kept`. Log takes this mutex and `log_mutex` one after the other, never both at once.
std::mutex kept_mutex;
std::deque<LogEntry> kept;  // oldest first

// Upper-case tags for the written line; LogLevelName gives the lower-case names ParseLogLevel
// reads.
std::string_view LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug:
      return "DEBUG";
    case LogLevel::kInfo:
      return "INFO";
    case LogLevel::kWarning:
      return "WARN";
    case LogLevel::kError:
      return "ERROR";
  }
  return "?";
}

}  // namespace

// Only these exact lower-case names match. `level` is left untouched when the name is not
// recognised.
bool ParseLogLevel(std::string_view name, LogLevel& level) {
  if (name == "debug") {
    level = LogLevel::kDebug;
  } else if (name == "info") {
    level = LogLevel::kInfo;
  } else if (name == "warning" || name == "warn") {
    level = LogLevel::kWarning;
  } else if (name == "error") {
    level = LogLevel::kError;
  } else {
    return false;
  }
  return true;
}

void SetLogLevel(LogLevel level) { minimum_level.store(level); }

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug:
      return "debug";
    case LogLevel::kInfo:
      return "info";
    case LogLevel::kWarning:
      return "warning";
    case LogLevel::kError:
      return "error";
  }
  return "?";
}

void KeepLogEntry(LogLevel level, std::string_view message) {
  // The time is taken before locking, so it is when the entry was made.
  LogEntry entry{std::chrono::system_clock::now(), level, std::string(message)};
  const std::lock_guard lock(kept_mutex);
  // Dropping the oldest before appending keeps at most kKeptLogEntries entries.
  if (kept.size() == kKeptLogEntries) kept.pop_front();
  kept.push_back(std::move(entry));
}

std::vector<LogEntry> RecentLogEntries(LogLevel at_least, std::size_t count) {
  std::vector<LogEntry> entries;
  const std::lock_guard lock(kept_mutex);
  // Walks from newest to oldest, skips lower levels and stops after `count` matches. A count of 0
  // gives an empty result. The entries are copied, so the caller holds no lock.
  for (auto entry = kept.rbegin(); entry != kept.rend() && entries.size() < count; ++entry) {
    if (entry->level >= at_least) entries.push_back(*entry);
  }
  return entries;
}

void Log(LogLevel level, std::string_view message) {
  // An entry below the minimum level is neither kept nor written.
  if (level < minimum_level.load()) return;
  KeepLogEntry(level, message);
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The milliseconds within the second: 12,345 ms since the epoch gives 345, printed ".345".
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::tm local = platform::LocalCalendarTime(seconds);
  char stamp[32];
  // The format yields 19 characters for a four-digit year, which fits in the 32-byte buffer.
  const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line(stamp, length);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(milliseconds));
  line += fraction;
  line += " [";
  line += LevelName(level);
  line += "] ";
  line += message;
  line += '\n';
  // The whole line is built before locking, so the lock covers only the write.
  const std::lock_guard lock(log_mutex);
  platform::WriteError(line);
}

}  // namespace robothost
