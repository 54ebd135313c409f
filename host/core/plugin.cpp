// Loading the plugin library and calling its exports with the plugin's calling convention.
#include "host/core/plugin.h"

#include "host/core/record_fence.h"
#include "host/platform/files.h"

namespace robothost {

// The file is checked before loading, so a missing file gets its own message rather than the
// system loader's.
Result<std::unique_ptr<Plugin>> Plugin::Load(const std::string& path) {
  if (!platform::IsFile(path)) return Status::Error("找不到插件文件：" + path);
  const Result<platform::LibraryHandle> library = platform::LoadPluginLibrary(path);
  if (!library.ok()) return Status::Error("无法加载插件 " + path + "：" + library.message());
  // The constructor is private, so std::make_unique cannot reach it and the object is made with
  // new.
  return std::unique_ptr<Plugin>(new Plugin(*library));
}

// Copying is deleted, so each loaded handle has one owner and is unloaded once.
Plugin::~Plugin() { platform::UnloadPluginLibrary(library_); }

Result<std::string> Plugin::Info() {
  // The export is looked up on every call rather than kept.
  const auto info = reinterpret_cast<cqp::Export0>(platform::FindExport(library_, "info"));
  if (info == nullptr) return Status::Error("插件没有导出函数 info，不是机器人插件。");
  const char* text = info();
  return std::string(text != nullptr ? text : "");
}

bool Plugin::CallCommand(const std::string& export_name, const cqp::CommandArgs& args,
                         std::string& reply) {
  const auto command =
      reinterpret_cast<cqp::Export5>(platform::FindExport(library_, export_name.c_str()));
  if (command == nullptr) return false;
  // The shared fence lives until the function returns, so it covers the plugin's call and the
  // copying of its reply; a replacement waiting for the exclusive lock starts only after both.
  const auto fence = HoldRecordsForCommand();
  const char* text = command(args.parameter.c_str(), args.arg2.c_str(), args.group.c_str(),
                             args.sender.c_str(), args.arg5.c_str());
  reply = text != nullptr ? text : "";
  return true;
}

Result<std::unique_ptr<Plugin>> LoadPluginAndCommands(const std::string& path,
                                                      std::vector<CommandEntry>& commands) {
  Result<std::unique_ptr<Plugin>> plugin = Plugin::Load(path);
  // A failed load returns before the export is looked up.
  if (!plugin.ok()) return plugin;
  const Result<std::string> descriptor = (*plugin)->Info();
  // From here an error return destroys the loaded Plugin, which unloads the library again, so a
  // failed start leaves nothing loaded.
  if (!descriptor.ok()) return descriptor.status();
  if (Status parsed = ParseDescriptor(*descriptor, commands); !parsed.ok()) return parsed;
  return plugin;
}

}  // namespace robothost
