// The "robothost onebot" subcommand on builds without the OneBot adapter: where the build did
// not find its libraries (Boost.Beast, nlohmann/json and, on POSIX, OpenSSL).
#include "host/onebot/onebot_main.h"

#include "host/core/options.h"
#include "host/platform/terminal.h"

namespace robothost::onebot {

int RunOneBot(const std::vector<std::string>&) {
  platform::WriteError("robothost：这个版本没有编入 OneBot 适配器（请使用 Linux 版本）\n");
  return kExitUsage;
}

}  // namespace robothost::onebot
