// What the listening side lets one peer or all peers together hold: connections per port, bytes
// of messages being assembled, and failed logins per address. Plain bookkeeping, driven by the
// network code and tested without sockets; times come from the caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace robothost::onebot {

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

}  // namespace robothost::onebot
