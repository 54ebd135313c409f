// The member lists and their lifetimes.
#include "host/onebot/group_members.h"

#include <algorithm>
#include <string>
#include <utility>

#include "host/onebot/event.h"

namespace robothost::onebot {

using nlohmann::json;

// Entries that are not objects or lack a usable user_id are skipped rather than failing the list,
// and a later entry with the same id replaces the earlier name. Integer ids must be positive;
// string ids go through ParseDecimalId.
std::optional<records::Audience> ReadMemberList(const json& data) {
  if (!data.is_array()) return std::nullopt;
  records::Audience audience;
  audience.names.reserve(data.size());
  for (const json& member : data) {
    if (!member.is_object()) continue;
    const auto id = member.find("user_id");
    if (id == member.end()) continue;
    std::optional<std::int64_t> user;
    if (id->is_number_integer() && id->get<std::int64_t>() > 0) {
      user = id->get<std::int64_t>();
    } else if (id->is_string()) {
      user = ParseDecimalId(id->get<std::string>());
    }
    if (!user) continue;
    std::string name;
    // The card is tried first; an empty card leaves `name` empty, so the nickname is tried next.
    // For example, card "" and nickname "Bo" give "Bo".
    for (const char* key : {"card", "nickname"}) {
      const auto field = member.find(key);
      if (name.empty() && field != member.end() && field->is_string())
        name = field->get<std::string>();
    }
    audience.names[static_cast<std::uint64_t>(*user)] = std::move(name);
  }
  return audience;
}

GroupMembers::List GroupMembers::Fresh(std::int64_t group, Clock::time_point now) const {
  const auto found = groups_.find(group);
  // A list that failed or was dropped by Changed is null and never fresh. The age check is
  // inclusive: a list fetched at t is stale from t + 5 minutes exactly.
  if (found == groups_.end() || found->second.list == nullptr ||
      now - found->second.fetched_at >= kLifetime) {
    return nullptr;
  }
  return found->second.list;
}

bool GroupMembers::Await(std::int64_t group, std::function<void(List)> waiter) {
  // Only a new group can grow the table, so room is made before `groups_[group]` inserts it; an
  // existing entry is reused whether or not it is fetching.
  if (!groups_.contains(group)) MakeRoom();
  Group& entry = groups_[group];
  entry.waiters.push_back(std::move(waiter));
  if (entry.fetching) return false;
  entry.fetching = true;
  // Cleared at the start of each fetch, so a change seen during an earlier fetch does not discard
  // this one.
  entry.changed_while_fetching = false;
  return true;
}

void GroupMembers::Fetched(std::int64_t group, List list, Clock::time_point now) {
  const auto found = groups_.find(group);
  if (found == groups_.end()) return;
  Group& entry = found->second;
  // The waiters are moved out first, so a waiter that calls Await again starts a fresh list and a
  // new fetch instead of being called twice.
  std::vector<std::function<void(List)>> waiters = std::move(entry.waiters);
  entry.waiters.clear();
  entry.fetching = false;
  // Waiters receive the fetched list even when it is not kept because a member changed during the
  // fetch.
  if (list != nullptr && !entry.changed_while_fetching) {
    entry.list = list;
    entry.fetched_at = now;
  } else {
    entry.list = nullptr;
  }
  // The waiters may ask again (and so change the table): the entry is not used after this.
  for (auto& waiter : waiters) waiter(list);
}

void GroupMembers::Changed(std::int64_t group) {
  const auto found = groups_.find(group);
  if (found == groups_.end()) return;
  // A fetching entry is only flagged, not erased, because erasing it would lose its waiters and
  // make Fetched ignore the answer.
  if (found->second.fetching) {
    found->second.changed_while_fetching = true;
  } else {
    groups_.erase(found);
  }
}

// Drops the list fetched longest ago while the table is full; groups waiting for a fetch stay.
void GroupMembers::MakeRoom() {
  // Entries never fetched keep a default `fetched_at`, so they go first. If every entry is
  // fetching, the loop stops and the table may exceed kMaxGroups.
  while (groups_.size() >= kMaxGroups) {
    auto oldest = groups_.end();
    for (auto it = groups_.begin(); it != groups_.end(); ++it) {
      if (it->second.fetching) continue;
      if (oldest == groups_.end() || it->second.fetched_at < oldest->second.fetched_at) oldest = it;
    }
    if (oldest == groups_.end()) return;
    groups_.erase(oldest);
  }
}

}  // namespace robothost::onebot
