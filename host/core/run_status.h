// What the host has been doing since it started, for the operator's console: the QQ accounts
// connected through OneBot implementations (each with its connections, counts and send queue),
// chat messages seen, replies per command (the plugin's, and apart from them the host's own),
// the kicks the plugin asked for and the config files it cannot read right. The modes feed it
// from their threads; the console reads a copy. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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
    std::string group;  // digits
    std::string operator_qq;
    std::string target;
    bool allowed = false;
    std::string reason;  // UTF-8; empty when allowed
  };

  // One QQ account, as its OneBot implementation reports it.
  struct Account {
    std::int64_t self_id = 0;  // 0: connections that did not say which account they serve
    std::string name;          // UTF-8: its [cqname]; empty until known
    bool connected = false;    // a connection is open (HTTP: its API answers)
    std::optional<Clock::time_point> connected_since;
    // The roles of its open connections: "universal", "event", "api" (reverse WebSocket),
    // "forward" (forward WebSocket), "http_post", "http_api".
    std::vector<std::string> roles;
    std::int64_t messages_received = 0;  // group messages it reported, twins included
    std::int64_t replies_sent = 0;       // replies in messages the implementation accepted
    std::int64_t messages_sent = 0;      // those messages (merged replies are one message)
    std::map<std::int64_t, std::int64_t> send_failures;  // retcode (-1: no answer) -> sends
    std::int64_t replies_dropped = 0;                    // refused because its send queue was full
    std::size_t queued = 0;                              // replies waiting in its send queue
    std::optional<Clock::time_point> oldest_queued_at;
    bool risk_suspected = false;  // a run of failed sends: likely risk control
  };

  // A scheduled backup written, and one that failed.
  struct Backup {
    Clock::time_point time;
    std::string file;  // the file's name in backups/
    std::int64_t size = 0;
  };
  struct BackupFailure {
    Clock::time_point time;
    std::string reason;  // UTF-8, Chinese
  };

  struct Snapshot {
    Clock::time_point started_at;
    Transport transport = Transport::kNone;
    bool connected = false;  // at least one account is connected
    std::optional<Clock::time_point> connected_since;
    std::int64_t reconnects = 0;
    std::int64_t messages_seen = 0;
    std::vector<std::pair<std::string, std::int64_t>> commands;       // descriptor order
    std::vector<std::pair<std::string, std::int64_t>> host_commands;  // the host's own, on
    std::vector<Kick> kicks;                                          // newest first
    std::vector<Account> accounts;                                    // by self_id
    std::vector<std::string> settings_warnings;  // config files the plugin cannot read right
    // Commands ignored: in groups switched off, within a member's cooldown, past a group's
    // cap per minute.
    std::int64_t ignored_group_off = 0;
    std::int64_t ignored_cooldown = 0;
    std::int64_t ignored_group_rate = 0;
    // Scheduled backups: their interval in hours (0: none scheduled), when the next is due, the
    // last one written and the last failure since it.
    std::int64_t backup_interval_hours = 0;
    std::optional<Clock::time_point> next_backup;
    std::optional<Backup> last_backup;
    std::optional<BackupFailure> backup_failure;
  };

  enum class Ignored { kGroupOff, kCooldown, kGroupRate };

  static constexpr std::size_t kKicksKept = 100;

  RunStatus();

  // The plugin's commands (UTF-8 names, descriptor order), each answered 0 times so far.
  void SetCommands(std::vector<std::string> names);
  void SetTransport(Transport transport);
  // Changes account `self_id` (added when new). The host counts as connected while any
  // account is; each time it becomes connected after the first counts as a reconnect.
  void UpdateAccount(std::int64_t self_id, const std::function<void(Account&)>& change);
  void MessageSeen();
  // A command sent a non-empty reply; a name the descriptor does not hold is ignored.
  void CommandAnswered(std::string_view name);
  // The host's own commands that are on (UTF-8 triggers), likewise.
  void SetHostCommands(std::vector<std::string> names);
  void HostCommandAnswered(std::string_view name);
  // A command (the plugin's or the host's) was ignored for `reason`.
  void CommandIgnored(Ignored reason);
  void KickAsked(Kick kick);
  // What is wrong with the config files now (UTF-8, Chinese), replacing the previous list.
  void SetSettingsWarnings(std::vector<std::string> warnings);

  // Scheduled backups every `hours` hours, the next due at `next`.
  void BackupsScheduled(std::int64_t hours, Clock::time_point next);
  // A scheduled backup was written (which clears the last failure), or failed.
  void BackupWritten(Backup backup);
  void BackupFailed(BackupFailure failure);

  Snapshot Take() const;

 private:
  mutable std::mutex mutex_;
  Snapshot state_;
  bool ever_connected_ = false;
  std::deque<Kick> kicks_;
  std::map<std::int64_t, Account> accounts_;
};

}  // namespace robothost
