// Starting the nickname service at a mode's start, and telling the operator where the plugin's
// lookup goes.
#include <string_view>

#include "host/core/config_setup.h"
#include "host/nickname/nickname_service.h"

namespace robothost::nickname {
namespace {

// Whether two service addresses name the same place: trailing slashes and the loopback's name
// do not count.
bool SameAddress(std::string_view a, std::string_view b) {
  const auto normal = [](std::string_view address) {
    while (!address.empty() && address.back() == '/') address.remove_suffix(1);
    std::string text(address);
    if (const auto at = text.find("://localhost"); at != std::string::npos) {
      text.replace(at, 12, "://127.0.0.1");
    }
    return text;
  };
  return normal(a) == normal(b);
}

}  // namespace

std::unique_ptr<NicknameService> StartForRunDirectory(std::optional<std::uint16_t> port,
                                                      NameSource& source,
                                                      const std::string& run_directory,
                                                      const Reporter& report) {
  if (!port) return nullptr;
  // The service logs for as long as it runs, long after the caller's reporter has gone.
  Result<std::unique_ptr<NicknameService>> started =
      StartNicknameService(*port, source, report.warn);
  if (!started.ok()) {
    report.warn(started.message() +
                "；@获取[QQ号] 仍按 config/昵称服务.ini 的地址查询（换个端口：" +
                "--nickname-port 端口，0 表示任选）");
    return nullptr;
  }
  std::unique_ptr<NicknameService> service = std::move(*started);
  const std::string address = service->Address();
  const Result<bool> written = WriteNicknameSettingIfMissing(run_directory, address);
  if (written.ok() && *written) {
    report.note("已写入 config/昵称服务.ini：@获取[QQ号] 向自带的昵称服务 " + address + " 查询");
    return service;
  }
  if (!written.ok()) report.warn(written.message());
  const std::optional<std::string> setting = NicknameSetting(run_directory);
  if (setting && SameAddress(*setting, address)) {
    report.note("自带的昵称服务在 " + address + " 上，config/昵称服务.ini 指向它");
  } else {
    report.note("自带的昵称服务在 " + address + " 上，但 config/昵称服务.ini 的地址是 " +
                (setting ? *setting : std::string("（空）")) +
                "，@获取[QQ号] 向那里查询；要用自带的服务，把地址改成 " + address);
  }
  return service;
}

}  // namespace robothost::nickname
