// Binding of the host API function api_kick_group from the host's library.
#include "plugin/host_library.h"

#include "common/no_destructor.h"
#include "platform/fatal.h"
#include "platform/host_call.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/run_directory.h"

namespace plugin {
namespace {

platform::LibraryHandle host_library = nullptr;
platform::FunctionAddress kick_group = nullptr;

// Loads the host library from the first place that has it, in the host's search order.
platform::LibraryHandle LoadHostLibrary() {
  const std::string file_name = platform::HostLibraryFileName();
  for (const std::string& directory : {platform::RunDirectory(), platform::ModuleDirectory()}) {
    if (directory.empty()) continue;
    const std::string path = platform::JoinPath(directory, file_name);
    if (!platform::FileExists(path)) continue;
    if (platform::LibraryHandle library = platform::LoadLibraryAt(path)) return library;
  }
  return platform::LoadLibraryAt(file_name);
}

void BindKickGroup() {
  if (kick_group != nullptr) return;
  if (host_library == nullptr) host_library = LoadHostLibrary();
  if (host_library != nullptr) kick_group = platform::FindFunction(host_library, "api_kick_group");
  if (kick_group == nullptr) {
    platform::FatalErrorReport("无法调用机器人主程序接口：" + platform::HostLibraryFileName() +
                               " 中的 api_kick_group 未找到。");
  }
}

class HostLibrary final : public platform::HostApi {
 public:
  void KickGroup(const std::string& group, const std::string& member) override {
    plugin::KickGroup(group, member);
  }
};

}  // namespace

platform::HostApi& HostLibraryApi() {
  // Never destroyed: a host that exits without unloading the module may still reach it.
  static common::NoDestructor<HostLibrary> binding;
  return *binding;
}

void KickGroup(const std::string& group, const std::string& member) {
  BindKickGroup();
  if (!platform::CallKickGroup(reinterpret_cast<platform::KickGroupFunction>(kick_group),
                               group.c_str(), member.c_str())) {
    platform::FatalErrorReport("调用 " + platform::HostLibraryFileName() +
                               " 的 api_kick_group 后堆栈不平衡（参数应为 8 字节）。");
  }
}

void ReleaseHostApi() {
  kick_group = nullptr;
  platform::ReleaseLibrary(host_library);
  host_library = nullptr;
}

}  // namespace plugin
