// The robot host's API as the module's commands use it: a request to remove a member from a
// group. The plugin layer binds it to the host's API library and installs it when the module
// loads, so the commands never need to know the plugin layer.
#pragma once

#include <string>

namespace platform {

class HostApi {
 public:
  virtual ~HostApi() = default;
  // Asks the host to remove `member` from `group` (both GBK, passed on as given).
  virtual void KickGroup(const std::string& group, const std::string& member) = 0;
};

// The installed host API. Before one is installed every call ends in FatalErrorReport, as a
// call of a host function that cannot be found does.
HostApi& CurrentHostApi();

// Installs `api`, which must stay alive while it is installed; null restores the default.
void SetHostApi(HostApi* api);

}  // namespace platform
