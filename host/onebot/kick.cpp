// The kick's lookups and decision, one step per answer.
#include "host/onebot/kick.h"

#include "host/core/log.h"
#include "host/onebot/kick_policy.h"
#include "host/text/gb18030.h"

namespace robothost::onebot {
namespace {

using nlohmann::json;

// Gives the chat's reason for each refusal. kAllowed maps to empty text because Decide never
// refuses with it; the return after the switch covers values outside the enum.
std::string_view VerdictText(KickVerdict verdict) {
  switch (verdict) {
    case KickVerdict::kAllowed:
      return "";
    case KickVerdict::kCallerNotPermitted:
      return "只有群主、管理员或机器人的管理者可以踢人";
    case KickVerdict::kTargetIsBot:
      return "不能踢出机器人自己";
    case KickVerdict::kTargetIsOwner:
      return "不能踢出群主";
    case KickVerdict::kTargetNotBelow:
      return "对方的身份不低于你";
    case KickVerdict::kTargetUnknown:
      return "群里没有这个成员";
  }
  return "";
}

// One kick on its way: each step sends at most one call and continues in its callback.
class KickResolution : public std::enable_shared_from_this<KickResolution> {
 public:
  KickResolution(std::shared_ptr<ApiChannel> channel, const GroupMessage& message,
                 std::int64_t member, bool caller_is_operator, std::function<void(KickResult)> done,
                 KickResult result)
      : channel_(std::move(channel)),
        message_(message),
        member_(member),
        done_(std::move(done)),
        result_(std::move(result)) {
    // `request_.target` stays kUnknown until Decide looks the target up.
    request_.caller = message.sender_role;
    request_.caller_is_operator = caller_is_operator;
    // A self_id of 0 means the bot's id is unknown, and it can never equal `member`, since
    // ParseNumber only gives positive numbers.
    request_.target_is_bot = message.self_id != 0 && member == message.self_id;
    who_ = "群 " + std::to_string(message.group_id) + " 的 " + std::to_string(message.user_id) +
           " 请求踢出 " + result_.member;
  }

  // Learns the caller's role when the event did not tell it and it matters.
  void Start() {
    // The caller lookup is skipped when its result cannot change the verdict: the role is already
    // known, an operator ranks as owner anyway, or DecideKick refuses a bot target before checking
    // the caller.
    if (request_.caller != GroupRole::kUnknown || request_.caller_is_operator ||
        request_.target_is_bot) {
      Decide();
      return;
    }
    Lookup(message_.user_id, [self = shared_from_this()](MemberLookup lookup) {
      if (lookup.kind == MemberLookup::Kind::kFailed) return self->Refuse(kMemberLookupFailed);
      // A kNotMember answer leaves the role kUnknown (rank 0), so a non-operator caller who is not
      // in the group gets kCallerNotPermitted.
      self->request_.caller = lookup.role;
      self->Decide();
    });
  }

 private:
  void Decide() {
    const KickVerdict verdict = DecideKick(request_);
    // Since the target starts as kUnknown, the first Decide that passes the caller check asks for
    // the target's role. The caller's right is checked before the target is looked up, so an
    // unpermitted caller costs no lookup. The flag allows one lookup: if the target is not a
    // member or has an unrecognised role, it stays kUnknown and the second Decide refuses with "no
    // such member".
    if (verdict == KickVerdict::kTargetUnknown && !target_looked_up_) {
      target_looked_up_ = true;
      Lookup(member_, [self = shared_from_this()](MemberLookup lookup) {
        if (lookup.kind == MemberLookup::Kind::kFailed) return self->Refuse(kMemberLookupFailed);
        self->request_.target = lookup.role;
        self->Decide();
      });
      return;
    }
    if (verdict != KickVerdict::kAllowed) return Refuse(VerdictText(verdict));
    Kick();
  }

  void Kick() {
    channel_->Call(
        "set_group_kick",
        json{{"group_id", message_.group_id}, {"user_id", member_}, {"reject_add_request", false}},
        [self = shared_from_this()](ApiResult answer) {
          if (!answer.ok) {
            LogWarning(self->who_ + "：set_group_kick 失败：" + answer.error);
            // Not logged again, because the warning above already gave the API's error.
            return self->Refuse("QQ 拒绝了踢人请求", false);
          }
          LogInfo(self->who_ + "：已踢出");
          // Not refused: `result_` reaches `done_` as the plugin's member text with `refused`
          // false.
          self->done_(std::move(self->result_));
        });
  }

  void Lookup(std::int64_t user, std::function<void(MemberLookup)> next) {
    channel_->Call("get_group_member_info",
                   json{{"group_id", message_.group_id}, {"user_id", user}, {"no_cache", true}},
                   [user, next = std::move(next)](ApiResult answer) {
                     const MemberLookup lookup = ReadMemberLookup(answer);
                     if (lookup.kind != MemberLookup::Kind::kFound) {
                       LogDebug("get_group_member_info " + std::to_string(user) + "：" +
                                (answer.error.empty() ? "没有身份" : answer.error));
                     }
                     next(lookup);
                   });
  }

  void Refuse(std::string_view reason, bool log = true) {
    result_.refused = true;
    result_.reason = std::string(reason);
    if (log) LogWarning(who_ + "：已拒绝（" + result_.reason + "）");
    done_(std::move(result_));
  }

  std::shared_ptr<ApiChannel> channel_;
  const GroupMessage message_;
  const std::int64_t member_;
  std::function<void(KickResult)> done_;
  KickResult result_;
  KickRequest request_;
  std::string who_;
  bool target_looked_up_ = false;
};

}  // namespace

// Traced cases: unanswered gives kFailed; ok with null or `{}` data gives kNotMember; ok with
// `{"role":"admin"}` gives kFound admin; ok with `{"role":5}` gives kFailed.
MemberLookup ReadMemberLookup(const ApiResult& result) {
  MemberLookup lookup;
  if (!result.answered) return lookup;
  const bool no_data = result.data.is_null() || (result.data.is_object() && result.data.empty());
  // Retcode 100 counts only on a failed answer; an ok answer with data is read for its role.
  if ((!result.ok && result.retcode == 100) || (result.ok && no_data)) {
    lookup.kind = MemberLookup::Kind::kNotMember;
    return lookup;
  }
  if (!result.ok || !result.data.is_object()) return lookup;
  const auto role = result.data.find("role");
  if (role == result.data.end() || !role->is_string()) return lookup;
  lookup.kind = MemberLookup::Kind::kFound;
  lookup.role = ParseGroupRole(role->get<std::string>());
  return lookup;
}

std::optional<std::int64_t> ParseNumber(std::string_view text) {
  // At most 18 digits keeps the value at or below 10^18 − 1, under the int64 maximum, so the loop
  // cannot overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Leading zeros are accepted ("007" gives 7), but all-zero text such as "0" or "000" is
  // rejected. Signs and spaces were already rejected by the digit check.
  return value > 0 ? std::optional(value) : std::nullopt;
}

void ResolveKick(std::shared_ptr<ApiChannel> channel, const GroupMessage& message,
                 const KickAsk& ask, const std::set<std::int64_t>& operators,
                 std::function<void(KickResult)> done) {
  KickResult result;
  result.member = text::Gb18030ToUtf8(ask.member);
  const std::string who = "群 " + std::to_string(message.group_id) + " 的 " +
                          std::to_string(message.user_id) + " 请求踢出 " + result.member;
  const std::optional<std::int64_t> group = ParseNumber(ask.group);
  const std::optional<std::int64_t> member = ParseNumber(ask.member);
  // The group must be the message's own group, so a plugin cannot kick from another group.
  if (!group || *group != message.group_id) {
    result.refused = true;
    result.reason = "群号不对";
    LogWarning(who + "：插件给出的群号 " + text::Gb18030ToUtf8(ask.group) +
               " 不是消息所在的群，已拒绝");
    return done(std::move(result));
  }
  if (!member) {
    result.refused = true;
    result.reason = "这不是一个 QQ 号";
    LogWarning(who + "：不是 QQ 号，已拒绝");
    return done(std::move(result));
  }
  // Operator status is looked up by the message sender's id, not by the target's.
  std::make_shared<KickResolution>(std::move(channel), message, *member,
                                   operators.contains(message.user_id), std::move(done),
                                   std::move(result))
      ->Start();
}

}  // namespace robothost::onebot
