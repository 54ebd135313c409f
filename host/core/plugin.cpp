// Loading the plugin library and calling its exports with the plugin's calling convention.
#include "host/core/plugin.h"

#include "host/platform/files.h"

namespace robothost {

std::unique_ptr<Plugin> Plugin::Load(const std::string& path, std::string& error) {
  if (!platform::IsFile(path)) {
    error = "找不到插件文件：" + path;
    return nullptr;
  }
  const Result<platform::LibraryHandle> library = platform::LoadPluginLibrary(path);
  if (!library.ok()) {
    error = "无法加载插件 " + path + "：" + library.message();
    return nullptr;
  }
  return std::unique_ptr<Plugin>(new Plugin(*library));
}

Plugin::~Plugin() { platform::UnloadPluginLibrary(library_); }

bool Plugin::Info(std::string& descriptor, std::string& error) {
  const auto info = reinterpret_cast<cqp::Export0>(platform::FindExport(library_, "info"));
  if (info == nullptr) {
    error = "插件没有导出函数 info，不是机器人插件。";
    return false;
  }
  const char* text = info();
  descriptor = text != nullptr ? text : "";
  return true;
}

bool Plugin::CallCommand(const std::string& export_name, const cqp::CommandArgs& args,
                         std::string& reply) {
  const auto command =
      reinterpret_cast<cqp::Export5>(platform::FindExport(library_, export_name.c_str()));
  if (command == nullptr) return false;
  const char* text = command(args.parameter.c_str(), args.arg2.c_str(), args.group.c_str(),
                             args.sender.c_str(), args.arg5.c_str());
  reply = text != nullptr ? text : "";
  return true;
}

}  // namespace robothost
