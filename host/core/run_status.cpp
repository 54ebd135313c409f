// The host's running state, kept under one lock.
#include "host/core/run_status.h"

#include <algorithm>

namespace robothost {
namespace {

using Counts = std::vector<std::pair<std::string, std::int64_t>>;

// The names keep their given order with a count of 0 each; any earlier counts are lost.
void Reset(Counts& counts, std::vector<std::string> names) {
  counts.clear();
  for (std::string& name : names) counts.emplace_back(std::move(name), 0);
}

// Linear search for the first entry with this name; a duplicated name only ever counts in its
// first entry, and an unknown name changes nothing.
void Count(Counts& counts, std::string_view name) {
  for (auto& [command, answered] : counts) {
    if (command == name) {
      ++answered;
      return;
    }
  }
}

}  // namespace

RunStatus::RunStatus() { state_.started_at = Clock::now(); }

void RunStatus::SetCommands(std::vector<std::string> names) {
  const std::lock_guard lock(mutex_);
  Reset(state_.commands, std::move(names));
}

void RunStatus::SetHostCommands(std::vector<std::string> names) {
  const std::lock_guard lock(mutex_);
  Reset(state_.host_commands, std::move(names));
}

void RunStatus::SetTransport(Transport transport) {
  const std::lock_guard lock(mutex_);
  state_.transport = transport;
}

void RunStatus::UpdateAccount(std::int64_t self_id, const std::function<void(Account&)>& change) {
  const std::lock_guard lock(mutex_);
  // operator[] adds a default account the first time an id is seen, so an update never fails for a
  // new id.
  Account& account = accounts_[self_id];
  account.self_id = self_id;
  const bool was_connected = account.connected;
  change(account);
  // The time is set only when the change turns the account on, so a change that keeps it connected
  // leaves the time as it was.
  if (account.connected && !was_connected) account.connected_since = Clock::now();
  if (!account.connected) account.connected_since.reset();
  // The host's state is worked out again over every account: with A and B both up, A dropping
  // leaves the host connected and counts no reconnect.
  const bool any = std::any_of(accounts_.begin(), accounts_.end(),
                               [](const auto& entry) { return entry.second.connected; });
  if (any && !state_.connected) {
    state_.connected_since = Clock::now();
    // The first connection is never a reconnect: up, down and up again gives reconnects 1.
    if (ever_connected_) ++state_.reconnects;
    ever_connected_ = true;
  }
  if (!any) state_.connected_since.reset();
  state_.connected = any;
}

void RunStatus::MessageSeen() {
  const std::lock_guard lock(mutex_);
  ++state_.messages_seen;
}

void RunStatus::CommandAnswered(std::string_view name) {
  const std::lock_guard lock(mutex_);
  Count(state_.commands, name);
}

void RunStatus::HostCommandAnswered(std::string_view name) {
  const std::lock_guard lock(mutex_);
  Count(state_.host_commands, name);
}

void RunStatus::CommandIgnored(Ignored reason) {
  const std::lock_guard lock(mutex_);
  switch (reason) {
    case Ignored::kGroupOff:
      ++state_.ignored_group_off;
      break;
    case Ignored::kCooldown:
      ++state_.ignored_cooldown;
      break;
    case Ignored::kGroupRate:
      ++state_.ignored_group_rate;
      break;
  }
}

void RunStatus::KickAsked(Kick kick) {
  const std::lock_guard lock(mutex_);
  // The newest goes to the front; the 101st kick pushes the oldest off the back, so at most
  // kKicksKept are kept.
  kicks_.push_front(std::move(kick));
  if (kicks_.size() > kKicksKept) kicks_.pop_back();
}

void RunStatus::SetSettingsWarnings(std::vector<std::string> warnings) {
  const std::lock_guard lock(mutex_);
  state_.settings_warnings = std::move(warnings);
}

void RunStatus::BackupsScheduled(std::int64_t hours, Clock::time_point next) {
  const std::lock_guard lock(mutex_);
  state_.backup_interval_hours = hours;
  state_.next_backup = next;
}

void RunStatus::BackupWritten(Backup backup) {
  const std::lock_guard lock(mutex_);
  state_.last_backup = std::move(backup);
  state_.backup_failure.reset();
}

void RunStatus::BackupFailed(BackupFailure failure) {
  const std::lock_guard lock(mutex_);
  // A failure leaves the last written backup as it was, so both can be shown together.
  state_.backup_failure = std::move(failure);
}

// Kicks and accounts are held apart from state_, so they are filled into the copy here, accounts
// in self_id order from the map, all under one lock.
RunStatus::Snapshot RunStatus::Take() const {
  const std::lock_guard lock(mutex_);
  Snapshot copy = state_;
  copy.kicks.assign(kicks_.begin(), kicks_.end());
  for (const auto& [self_id, account] : accounts_) copy.accounts.push_back(account);
  return copy;
}

}  // namespace robothost
