// On Windows: our store, one commit per command and one per write, and the platform's API.
#include "contenders.h"
#include "store/platform_api_win32.h"

namespace bench {

std::vector<Contender> Contenders() {
  return {{"ours", nullptr, true},
          {"ours-per-write", nullptr, false},
          {"platform-api", &store::PlatformProfileApi(), false}};
}

}  // namespace bench
