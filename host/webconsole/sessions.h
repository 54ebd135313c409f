// Who is logged in to the console and who may try again: the sessions (cookie, CSRF token,
// last use), the failed-login lock-out per client address and the limit over all addresses. Plain
// bookkeeping; times and random tokens come from the caller, so tests drive both.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace robothost::webconsole {

using SteadyClock = std::chrono::steady_clock;

class Sessions {
 public:
  static constexpr std::size_t kMaxSessions = 32;
  static constexpr auto kIdleLifetime = std::chrono::hours(12);

  // `new_token` gives a fresh random token (at least 128 bits, cookie-safe characters).
  explicit Sessions(std::function<std::string()> new_token) : new_token_(std::move(new_token)) {}

  struct Session {
    std::string cookie;
    std::string csrf;
    SteadyClock::time_point last_used;
  };

  // A new session; the one used longest ago ends when kMaxSessions are live.
  const Session& Create(SteadyClock::time_point now);

  // The live session whose cookie is `cookie`, its last use moved to `now`; null when none
  // (an expired one ends here). The cookie is compared in constant time.
  const Session* Find(std::string_view cookie, SteadyClock::time_point now);

  void End(std::string_view cookie);

  std::size_t size() const { return sessions_.size(); }

 private:
  std::function<std::string()> new_token_;
  std::map<std::string, Session, std::less<>> sessions_;
};

// Wrong passwords per client address: kFailures within kWindow lock the address out for
// kLockout. A success clears the address's count.
class LoginLimiter {
 public:
  static constexpr int kFailures = 5;
  static constexpr auto kWindow = std::chrono::minutes(5);
  static constexpr auto kLockout = std::chrono::seconds(60);

  // Seconds still to wait (at least 1) while `address` is locked out; nothing otherwise.
  std::optional<long long> LockedFor(const std::string& address, SteadyClock::time_point now);
  // Counts a wrong password; true when it locks the address out.
  bool Failed(const std::string& address, SteadyClock::time_point now);
  void Succeeded(const std::string& address);

 private:
  struct Record {
    std::deque<SteadyClock::time_point> failures;
    std::optional<SteadyClock::time_point> locked_until;
  };
  void Forget(SteadyClock::time_point now);

  std::map<std::string, Record> records_;
};

// Wrong passwords from all addresses together, against guessing spread over many addresses
// (each of which stays under LoginLimiter's count): past kFreeFailures within kWindow, every
// login from anywhere waits. The first wait is kFirstPause; each wrong password within kWindow
// of the end of a wait starts the next one, twice as long, up to kLongestPause. A window
// without a wait and with fewer failures starts over. Sessions that exist keep working.
class OverallLoginLimit {
 public:
  static constexpr std::size_t kFreeFailures = 20;
  static constexpr auto kWindow = std::chrono::minutes(1);
  static constexpr auto kFirstPause = std::chrono::seconds(1);
  static constexpr auto kLongestPause = std::chrono::seconds(60);

  // Seconds still to wait (at least 1) while logins are paused; nothing otherwise.
  std::optional<long long> PausedFor(SteadyClock::time_point now) const;
  // Counts a wrong password. Returns the pause it starts, if it starts one.
  std::optional<SteadyClock::duration> Failed(SteadyClock::time_point now);
  // The wrong passwords counted within the window that ends at `now`.
  std::size_t recent() const { return failures_.size(); }

 private:
  std::deque<SteadyClock::time_point> failures_;
  std::optional<SteadyClock::time_point> paused_until_;  // the end of the last wait
  SteadyClock::duration next_pause_ = kFirstPause;
};

// 32 bytes from the system's random source, base64url without padding (43 characters).
std::string RandomToken();

// The value of the cookie `name` in a Cookie header ("a=1; session=xyz"); nothing if absent.
std::optional<std::string_view> CookieValue(std::string_view header, std::string_view name);

}  // namespace robothost::webconsole
