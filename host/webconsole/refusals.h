// What the console refuses, for the log, the way the OneBot ports log theirs: the first
// refusal of a kind from an address in a minute is logged in full, later ones of that kind
// from that address are only counted, and when the minute ends one line sums them up. Kinds
// that an attack spread over many addresses would repeat per address (logins refused while
// every login waits, connections closed at the caps) are counted for the whole console
// instead. A guessing script or a flood of sockets then leaves a few lines a minute.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "host/core/limits.h"

namespace robothost::webconsole {

enum class Refusal {
  kWrongPassword,  // a login with a wrong password (401)
  kLockedOut,      // a login from an address that failed too often (429)
  kLoginsPaused,   // a login while all addresses together failed too often (429)
  kForeignOrigin,  // a request whose Origin is another site's (403)
  kBadToken,       // a session's request without its CSRF token (403)
  kTooLarge,       // a request head or body over its limit (431, 413)
  kConnectionCap,  // a connection closed or refused at the connection caps
  kSlowRequest,    // a connection closed for not sending its request in time
};

class RefusalLog {
 public:
  using Clock = EventDigest::Clock;

  // `log` takes one warning line at a time.
  explicit RefusalLog(std::function<void(std::string_view)> log);

  // Counts one refusal of `kind` from `address`; the first of its window is logged at once,
  // with `detail` (which should start with a punctuation mark) after the kind's own words.
  void Note(Refusal kind, const std::string& address, Clock::time_point now,
            std::string_view detail = {});

  // Logs one line for each window that has ended by `now` with more than its first refusal.
  void Summarise(Clock::time_point now);

  // Logs a line of the console's own at once (what is rare enough to log every time).
  void Log(std::string_view line) const { log_(line); }

 private:
  static constexpr std::size_t kKindCount = 8;
  std::function<void(std::string_view)> log_;
  std::array<EventDigest, kKindCount> digests_;
};

}  // namespace robothost::webconsole
