// Who holds the console's connections: at most kPerAddress from one client address and kTotal
// in all. Plain bookkeeping over ids the server gives; times come from the caller, so tests
// drive the choices without sockets.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace robothost::webconsole {

// At a cap, the connection that has waited longest for its client (a fresh connection that
// has sent nothing, an idle one between requests, one dripping a request byte by byte) is
// closed to make room: idle or slow sockets never keep out a client that sends its requests
// whole, however many of them an attacker holds open or reopens. Only when every connection
// that counts against the cap is busy answering a request is the newcomer refused.
class ConnectionTable {
 public:
  static constexpr std::size_t kPerAddress = 16;
  static constexpr std::size_t kTotal = 64;

  using Id = std::uint64_t;
  using Clock = std::chrono::steady_clock;

  struct Admission {
    bool admitted = false;
    std::optional<Id> evicted;  // a waiting connection, already forgotten, to close first
  };

  // A new connection `id` from `address`, waiting for its first request from `now`.
  Admission Admit(Id id, const std::string& address, Clock::time_point now);

  // The connection now waits for its client (for a request, or the rest of one) since `since`.
  void Waiting(Id id, Clock::time_point since);
  // The connection has a whole request and is answering it: it is not closed to make room.
  void Busy(Id id);
  // The connection has ended. An id that is not held (evicted, or never admitted) is ignored.
  void Release(Id id);

  std::size_t size() const { return connections_.size(); }
  std::size_t held_by(const std::string& address) const;

 private:
  struct Held {
    std::string address;
    bool waiting = true;
    Clock::time_point since;
  };
  // The held connection that has waited longest, among those of `address` (or all when null).
  std::optional<Id> LongestWaiting(const std::string* address) const;
  void Forget(Id id);

  std::map<Id, Held> connections_;
  std::map<std::string, std::size_t> per_address_;
};

}  // namespace robothost::webconsole
