// The profile implementations a timing program compares: our store everywhere, one commit per
// command (as the exports run it) and one per write (as it committed before units of work), and
// in the Windows build the platform's own profile API, run in the same process.
#pragma once

#include <vector>

#include "store/profile_test_helper.h"

namespace bench {

struct Contender {
  const char* name;
  const store::ProfileFunctions* functions;  // null: our store
  bool unit_per_command;                     // each command is a unit of work
};

// This platform's contenders, ours first.
std::vector<Contender> Contenders();

// Puts `contender`'s functions in place (our store for null).
inline void Use(const Contender& contender) {
  store::SetProfileFunctionsForTesting(contender.functions);
  store::ForgetCachedProfilesForTesting();
}

}  // namespace bench
