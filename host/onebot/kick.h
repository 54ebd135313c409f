// Deciding a kick the plugin asked for: who is asking, whom, and what the group's roles allow,
// with the lookups that needs, then the kick itself. Runs on the network thread after the
// plugin call, so the plugin never waits for QQ.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "host/onebot/api_channel.h"
#include "host/onebot/event.h"
#include "host/onebot/plugin_worker.h"

namespace robothost::onebot {

// What a get_group_member_info answer says about a member.
struct MemberLookup {
  enum class Kind { kFound, kNotMember, kFailed } kind = Kind::kFailed;
  GroupRole role = GroupRole::kUnknown;  // when found
};

// What the chat hears when a member's role is needed and cannot be learnt.
inline constexpr std::string_view kMemberLookupFailed = "查询群成员信息失败，请稍后再试";

// Reads the answer: a role when found; "not a member" when the implementation answered with
// retcode 100 (its "member not found") or with no data; anything else (a timeout, a dropped
// connection, another retcode, an answer without a role) is a failed lookup.
MemberLookup ReadMemberLookup(const ApiResult& result);

// A QQ or group number written by the plugin: 1 to 18 ASCII digits, not zero.
std::optional<std::int64_t> ParseNumber(std::string_view text);

struct KickResult {
  bool refused = false;
  std::string member;  // UTF-8, as the plugin wrote it
  std::string reason;  // UTF-8, for the chat
};

// Decides `ask`, made while the plugin handled `message`, and kicks when allowed; `done` runs
// on the network thread with the result. `operators` rank like a group owner.
void ResolveKick(std::shared_ptr<ApiChannel> channel, const GroupMessage& message,
                 const KickAsk& ask, const std::set<std::int64_t>& operators,
                 std::function<void(KickResult)> done);

}  // namespace robothost::onebot
