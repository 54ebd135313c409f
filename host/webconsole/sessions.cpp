// Sessions, the login limits and the tokens.
#include "host/webconsole/sessions.h"

#include <algorithm>
#include <array>
#include <random>

#include "host/core/secret.h"

namespace robothost::webconsole {

// Expired sessions are swept first, so the oldest-use eviction only runs when 32 sessions are
// still live, and the map never exceeds kMaxSessions after the insert. The returned reference
// stays valid until that entry is erased by a later Create, Find or End.
const Sessions::Session& Sessions::Create(SteadyClock::time_point now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = now - it->second.last_used > kIdleLifetime ? sessions_.erase(it) : std::next(it);
  }
  if (sessions_.size() >= kMaxSessions) {
    const auto oldest = std::min_element(
        sessions_.begin(), sessions_.end(),
        [](const auto& a, const auto& b) { return a.second.last_used < b.second.last_used; });
    sessions_.erase(oldest);
  }
  Session session{new_token_(), new_token_(), now};
  // The key is a separate copy, so the map key does not refer into the session that is moved on
  // the next line.
  const std::string key = session.cookie;
  return sessions_.insert_or_assign(key, std::move(session)).first->second;
}

const Sessions::Session* Sessions::Find(std::string_view cookie, SteadyClock::time_point now) {
  // Every live session is compared in full, so the time taken tells nothing about the cookie.
  Session* found = nullptr;
  // The loop never breaks early. Keys are unique, so at most one session matches.
  for (auto& [key, session] : sessions_) {
    if (SameSecret(key, cookie)) found = &session;
  }
  if (found == nullptr || cookie.empty()) return nullptr;
  // The map key equals the session's cookie field, so this erase removes `found` itself. It must
  // not be used afterwards.
  if (now - found->last_used > kIdleLifetime) {
    sessions_.erase(found->cookie);
    return nullptr;
  }
  found->last_used = now;
  return found;
}

void Sessions::End(std::string_view cookie) {
  if (const auto found = sessions_.find(cookie); found != sessions_.end()) sessions_.erase(found);
}

// Each deque is in time order because Failed pushes `now`, so trimming from the front is enough.
// For example, with failures at minutes 0, 1 and 2 and `now` at minute 5, only the one at minute 0
// is dropped.
void LoginLimiter::Forget(SteadyClock::time_point now) {
  for (auto it = records_.begin(); it != records_.end();) {
    Record& record = it->second;
    while (!record.failures.empty() && now - record.failures.front() >= kWindow) {
      record.failures.pop_front();
    }
    if (record.locked_until && *record.locked_until <= now) record.locked_until.reset();
    it = record.failures.empty() && !record.locked_until ? records_.erase(it) : std::next(it);
  }
}

std::optional<long long> LoginLimiter::LockedFor(const std::string& address,
                                                 SteadyClock::time_point now) {
  Forget(now);
  const auto found = records_.find(address);
  if (found == records_.end() || !found->second.locked_until) return std::nullopt;
  const auto left = *found->second.locked_until - now;
  // This rounds up. For example, 59.2 s left reports 60.
  const long long seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
  return std::max(1LL, seconds);
}

bool LoginLimiter::Failed(const std::string& address, SteadyClock::time_point now) {
  Forget(now);
  Record& record = records_[address];
  record.failures.push_back(now);
  // The fifth failure still inside the window locks the address. Clearing the count means that
  // after the 60 s lock the address starts again from zero.
  if (record.failures.size() < static_cast<std::size_t>(kFailures)) return false;
  record.failures.clear();
  record.locked_until = now + kLockout;
  return true;
}

void LoginLimiter::Succeeded(const std::string& address) { records_.erase(address); }

std::optional<long long> OverallLoginLimit::PausedFor(SteadyClock::time_point now) const {
  if (!paused_until_ || *paused_until_ <= now) return std::nullopt;
  const long long seconds = std::chrono::ceil<std::chrono::seconds>(*paused_until_ - now).count();
  return std::max(1LL, seconds);
}

std::optional<SteadyClock::duration> OverallLoginLimit::Failed(SteadyClock::time_point now) {
  while (!failures_.empty() && now - failures_.front() >= kWindow) failures_.pop_front();
  // The 21st failure within a minute is pressed, because 20 are already counted. So is any failure
  // while a pause is running or within a minute after it ends.
  const bool pressed =
      failures_.size() >= kFreeFailures || (paused_until_ && now - *paused_until_ < kWindow);
  failures_.push_back(now);
  if (!pressed) {
    next_pause_ = kFirstPause;
    return std::nullopt;
  }
  const SteadyClock::duration pause = next_pause_;
  paused_until_ = now + pause;
  // Successive pauses run 1, 2, 4, 8, 16, 32 and then 60 s, which is the cap.
  next_pause_ = std::min<SteadyClock::duration>(next_pause_ * 2, kLongestPause);
  return pause;
}

std::string RandomToken() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::random_device source;  // the system's random source (/dev/urandom, RtlGenRandom)
  std::array<unsigned char, 33> bytes{};
  // Eight calls give four bytes each, low byte first; this relies on the device returning 32-bit
  // values. Byte 32 stays zero, so the 33 bytes split into 11 groups of three.
  for (std::size_t i = 0; i < 32; i += 4) {
    const unsigned value = source();
    for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<unsigned char>(value >> (8 * j));
  }
  // Base64url of the 32 bytes and a zero byte: 44 characters, the last of which carries only
  // the padding byte and is dropped.
  std::string token;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned group =
        (unsigned{bytes[i]} << 16) | (unsigned{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) token += kAlphabet[(group >> shift) & 63];
  }
  token.pop_back();
  return token;
}

// The first pair whose name matches exactly, with the same case, wins, and pairs without '=' are
// skipped. The result is a view into `header` and lives only as long as the header does.
std::optional<std::string_view> CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t semicolon = header.find(';');
    std::string_view pair = header.substr(0, semicolon);
    // When there is no semicolon left, the whole rest is consumed, which ends the loop.
    header.remove_prefix(semicolon == std::string_view::npos ? header.size() : semicolon + 1);
    while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) pair.remove_prefix(1);
    while (!pair.empty() && (pair.back() == ' ' || pair.back() == '\t')) pair.remove_suffix(1);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      return pair.substr(equals + 1);
    }
  }
  return std::nullopt;
}

}  // namespace robothost::webconsole
