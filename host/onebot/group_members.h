// Who is in each group, for the host's leaderboards: read from get_group_member_list, kept a
// few minutes per group and forgotten when a member joins or leaves, so the next leaderboard
// asks again. Plain bookkeeping over times the caller gives, tested without sockets. Network
// thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/records/rankings.h"

namespace robothost::onebot {

// The members in the data of a get_group_member_list answer: every entry with a valid user_id
// (a positive integer or decimal string), named by its card, else its nickname (else nothing:
// the leaderboard shows the number). Nothing when the data is not an array.
std::optional<records::Audience> ReadMemberList(const nlohmann::json& data);

class GroupMembers {
 public:
  using Clock = std::chrono::steady_clock;
  using List = std::shared_ptr<const records::Audience>;
  static constexpr auto kLifetime = std::chrono::minutes(5);
  static constexpr std::size_t kMaxGroups = 256;  // lists kept at once; the oldest go first

  // `group`'s list when one was fetched within kLifetime and no member has come or gone since;
  // null otherwise.
  List Fresh(std::int64_t group, Clock::time_point now) const;

  // Waits for `group`'s list. True when the caller should fetch it now; false when a fetch is
  // under way already and `waiter` gets its list.
  bool Await(std::int64_t group, std::function<void(List)> waiter);

  // The fetch of `group`'s list has ended with `list` (null: it failed). Every waiter gets it;
  // it is kept unless it failed or a member came or went while it was under way.
  void Fetched(std::int64_t group, List list, Clock::time_point now);

  // A member of `group` joined or left (or changed their card): its list is fetched again when
  // it is next needed.
  void Changed(std::int64_t group);

  std::size_t kept() const { return groups_.size(); }

 private:
  struct Group {
    List list;
    Clock::time_point fetched_at;
    bool fetching = false;
    bool changed_while_fetching = false;
    std::vector<std::function<void(List)>> waiters;
  };
  void MakeRoom();

  std::map<std::int64_t, Group> groups_;
};

}  // namespace robothost::onebot
