// The switches file read at start and replaced on each switch.
#include "host/records/group_switches.h"

#include "host/platform/files.h"
#include "host/records/host_file.h"

namespace robothost::records {

std::string BesideRecords(const std::string& run_directory, std::string_view name) {
  // "config/.." rather than the run directory itself: the system resolves ".." after following
  // the link, so the file lands beside the records wherever config/ really is.
  return platform::JoinPath(platform::JoinPath(platform::JoinPath(run_directory, "config"), ".."),
                            name);
}

std::string GroupSwitchPath(const std::string& run_directory) {
  return BesideRecords(run_directory, kGroupSwitchFileName);
}

Result<std::unique_ptr<CommandGate>> OpenCommandGate(const std::string& run_directory,
                                                     const CommandLimits& limits) {
  const std::string path = GroupSwitchPath(run_directory);
  std::map<std::string, bool> switches;
  if (platform::IsFile(path)) {
    std::string text;
    if (!platform::ReadWholeFile(path, text)) return Status::Error("无法读取群开关文件 " + path);
    if (const Status parsed = ParseGroupSwitches(text, switches); !parsed.ok()) {
      return Status::Error("群开关文件 " + path + " 已损坏（" + parsed.message() +
                           "）：请改正或删除它（删除后所有群回到默认的开关状态）");
    }
  }
  return std::make_unique<CommandGate>(
      limits, std::move(switches), [path](const std::string& text) {
        const std::optional<std::string> native = platform::NarrowSystemPath(path);
        if (!native || !ReplaceHostFile(*native, text)) {
          return Status::Error("无法写入群开关文件 " + path);
        }
        return Status::Ok();
      });
}

}  // namespace robothost::records
