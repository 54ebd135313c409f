// On Windows: our store, one commit per command and one per write, and the platform's API.
#include "contenders.h"
#include "platform/win32/profile_platform_api.h"

namespace bench {

std::vector<Contender> Contenders() {
  return {{"ours", nullptr, true},
          {"ours-per-write", nullptr, false},
          {"platform-api", &platform::PlatformProfileApi(), false}};
}

}  // namespace bench
