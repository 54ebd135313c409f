// What the listening ports (the OneBot adapter's and the web console's) let one peer or all
// peers together hold, and how their refusals reach the log: connections per port, bytes of
// messages being assembled, failed logins per address, and events logged once and then summed
// up. Plain bookkeeping, driven by the network code and tested without sockets; times come from
// the caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace robothost {

// The bytes held by unfinished messages of all connections together. Each connection owns one
// Lease and resizes it as its message grows; a resize past the total is refused, and the
// connection is then closed instead of growing. Leases share ownership of the budget, so a
// connection may end after the listening side has gone.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t total) : total_(total) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  class Lease {
   public:
    explicit Lease(std::shared_ptr<MemoryBudget> budget) : budget_(std::move(budget)) {}
    ~Lease() { budget_->used_ -= held_; }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    // Holds `bytes` from now on; false (holding what it held) when the budget cannot grant it.
    [[nodiscard]] bool Resize(std::size_t bytes);
    std::size_t held() const { return held_; }

   private:
    std::shared_ptr<MemoryBudget> budget_;
    std::size_t held_ = 0;
  };

  std::size_t used() const { return used_; }

 private:
  std::size_t total_;
  std::size_t used_ = 0;
};

// Failed authentication per remote address. After `limit` failures within `window` an address
// is blocked until the window that began with its first failure has passed: its connections
// are closed before anything is read or answered. The log gets one line for an address's first
// failure in a window and one summary when that window ends, never a line per attempt.
class FailedLogins {
 public:
  using Clock = std::chrono::steady_clock;
  FailedLogins(int limit, Clock::duration window) : limit_(limit), window_(window) {}

  // Whether `address` is blocked at `now`. Blocked attempts are counted for the summary.
  [[nodiscard]] bool Blocked(const std::string& address, Clock::time_point now);
  // Records a failure; true when this one is the first of its window and should be logged.
  bool Record(const std::string& address, Clock::time_point now);
  // The summary lines of windows that have ended by `now` with more than the one logged
  // failure, and forgets those windows.
  std::vector<std::string> TakeSummaries(Clock::time_point now);

 private:
  struct Window {
    Clock::time_point start;
    int failures = 0;
    int blocked = 0;  // attempts refused unread while blocked
  };
  const int limit_;
  const Clock::duration window_;
  std::map<std::string, Window> windows_;
};

// Events that are logged once and then only counted: the first event of a key (an address) in
// each window is the caller's to log in full; later ones in that window are counted, and once
// the window has ended its count is handed out for one summary line. A flood of refusals then
// leaves two lines per key and window, never a line per attempt.
class EventDigest {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kWindow = std::chrono::seconds(60);

  struct Summary {
    std::string key;
    std::int64_t count = 0;  // the window's events, the logged first one included
  };

  // Counts an event of `key`; true when it opens a window (log it in full).
  bool Count(std::string_view key, Clock::time_point now);
  // The windows that have ended by `now` with more than their first event, forgotten as they
  // are handed out; windows with only the logged event are forgotten silently.
  std::vector<Summary> TakeEnded(Clock::time_point now);

 private:
  struct Window {
    Clock::time_point start;
    std::int64_t count = 0;
  };
  std::map<std::string, Window, std::less<>> windows_;
  std::vector<Summary> ended_;  // windows that ended and were reopened before being taken
};

// Connections open on one listening port. At the cap a new connection is accepted (so the
// system's queue of waiting connections keeps draining) and closed at once; the first refusal
// of a burst is logged, and the count of a burst when the port is below the cap again.
class ConnectionCap {
 public:
  explicit ConnectionCap(std::size_t cap) : cap_(cap) {}

  struct Admission {
    bool admitted = false;
    bool log_refusal = false;  // the first refusal since the port was last below the cap
  };
  Admission Admit();
  // A connection has ended. Returns the number of refusals of the burst that has just ended
  // (the port is below the cap again), or 0.
  std::size_t Release();
  std::size_t open() const { return open_; }

 private:
  const std::size_t cap_;
  std::size_t open_ = 0;
  std::size_t refused_in_burst_ = 0;
};

}  // namespace robothost
