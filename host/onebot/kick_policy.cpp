// The kick rule as a table of ranks.
#include "host/onebot/kick_policy.h"

namespace robothost::onebot {
namespace {

// A higher number outranks a lower one; kUnknown is 0, so an unknown caller fails the admin check.
// The return after the switch covers values outside the enum.
int Rank(GroupRole role) {
  switch (role) {
    case GroupRole::kOwner:
      return 3;
    case GroupRole::kAdmin:
      return 2;
    case GroupRole::kMember:
      return 1;
    case GroupRole::kUnknown:
      return 0;
  }
  return 0;
}

}  // namespace

GroupRole ParseGroupRole(std::string_view role) {
  if (role == "owner") return GroupRole::kOwner;
  if (role == "admin") return GroupRole::kAdmin;
  if (role == "member") return GroupRole::kMember;
  return GroupRole::kUnknown;
}

bool MayManageGroup(GroupRole role, bool is_operator) {
  return is_operator || Rank(role) >= Rank(GroupRole::kAdmin);
}

KickVerdict DecideKick(const KickRequest& request) {
  if (request.target_is_bot) return KickVerdict::kTargetIsBot;
  if (!MayManageGroup(request.caller, request.caller_is_operator)) {
    return KickVerdict::kCallerNotPermitted;
  }
  // An operator ranks as owner (3), so it may remove admins (2) and members (1). An admin removing
  // an admin gives 2 >= 2, which is kTargetNotBelow.
  const int caller_rank =
      request.caller_is_operator ? Rank(GroupRole::kOwner) : Rank(request.caller);
  // Checked before the owner test, so an unlearnt role reports kTargetUnknown.
  if (request.target == GroupRole::kUnknown) return KickVerdict::kTargetUnknown;
  // An owner target would also fail the rank test for every caller; this test gives it its own
  // verdict and reason.
  if (request.target == GroupRole::kOwner) return KickVerdict::kTargetIsOwner;
  if (Rank(request.target) >= caller_rank) return KickVerdict::kTargetNotBelow;
  return KickVerdict::kAllowed;
}

}  // namespace robothost::onebot
