// The console where the host is built without Boost.Beast: starting it says so.
#include "host/webconsole/console_server.h"

namespace robothost::webconsole {

Result<std::unique_ptr<ConsoleServer>> StartConsole(const ConsoleSettings&, RunStatus&,
                                                    records::RecordsThread&, CommandGate*,
                                                    const std::string&,
                                                    std::function<void(const std::string&)>) {
  return Status::Error(
      "这个 robothost 编译时没有 Boost.Beast 和 nlohmann/json，不能提供网页控制台");
}

}  // namespace robothost::webconsole
