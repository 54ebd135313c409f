// What the host has been doing since it started, for the operator's console: the connection to
// the OneBot implementation, chat messages seen, replies per command, the kicks the plugin
// asked for and the config files it cannot read right. The modes feed it from their threads; the
// console reads a copy. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace robothost {

class RunStatus {
 public:
  using Clock = std::chrono::system_clock;

  // How the host reaches the OneBot implementation; kNone in terminal mode.
  enum class Transport { kNone, kReverseWs, kForwardWs, kHttpPost };

  struct Kick {
    Clock::time_point time;
    std::string group;     // digits
    std::string operator_qq;
    std::string target;
    bool allowed = false;
    std::string reason;    // UTF-8; empty when allowed
  };

  struct Snapshot {
    Clock::time_point started_at;
    Transport transport = Transport::kNone;
    bool connected = false;
    std::optional<Clock::time_point> connected_since;
    std::int64_t reconnects = 0;
    std::int64_t messages_seen = 0;
    std::vector<std::pair<std::string, std::int64_t>> commands;  // descriptor order
    std::vector<Kick> kicks;                                     // newest first
    std::vector<std::string> settings_warnings;  // config files the plugin cannot read right
  };

  static constexpr std::size_t kKicksKept = 100;

  RunStatus();

  // The plugin's commands (UTF-8 names, descriptor order), each answered 0 times so far.
  void SetCommands(std::vector<std::string> names);
  void SetTransport(Transport transport);
  // A connection to the implementation is up; each one after the first counts as a reconnect.
  void Connected();
  void Disconnected();
  void MessageSeen();
  // A command sent a non-empty reply; a name the descriptor does not hold is ignored.
  void CommandAnswered(std::string_view name);
  void KickAsked(Kick kick);
  // What is wrong with the config files now (UTF-8, Chinese), replacing the previous list.
  void SetSettingsWarnings(std::vector<std::string> warnings);

  Snapshot Take() const;

 private:
  mutable std::mutex mutex_;
  Snapshot state_;
  bool ever_connected_ = false;
  std::deque<Kick> kicks_;
};

}  // namespace robothost
