// The installed host API, and the default that stands in until the plugin layer installs one.
#include "platform/host_api.h"

#include "platform/fatal.h"

namespace platform {
namespace {

class UnboundHostApi final : public HostApi {
 public:
  void KickGroup(const std::string&, const std::string&) override {
    FatalErrorReport("无法调用机器人主程序接口：api_kick_group 尚未绑定。");
  }
};

UnboundHostApi unbound;
HostApi* installed = &unbound;

}  // namespace

HostApi& CurrentHostApi() { return *installed; }

void SetHostApi(HostApi* api) { installed = api != nullptr ? api : &unbound; }

}  // namespace platform
