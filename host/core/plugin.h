// A plugin library loaded the way a robot host loads it: by path, its exports found by their
// GBK names and called with texts in, one text out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cqp/plugin_abi.h"
#include "host/base/status.h"
#include "host/core/descriptor.h"
#include "host/platform/library.h"

namespace robothost {

class Plugin {
 public:
  // Loads the library at `path` (UTF-8). An error with a Chinese message when the file is
  // missing or the system cannot load it.
  static Result<std::unique_ptr<Plugin>> Load(const std::string& path);

  ~Plugin();  // unloads the library
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // Calls `info` and returns its descriptor. An error with a message when the library has no
  // such export. A null result reads as the empty text.
  Result<std::string> Info();

  // Calls the five-text export named by the GBK bytes `export_name` and copies its reply
  // (a null reply is the empty text), holding the record fence (record_fence.h) meanwhile.
  // False when the library has no such export.
  [[nodiscard]] bool CallCommand(const std::string& export_name, const cqp::CommandArgs& args,
                                 std::string& reply);

 private:
  explicit Plugin(platform::LibraryHandle library) : library_(library) {}

  platform::LibraryHandle library_;
};

// Loads the plugin at `path` and reads its command list from `info` into `commands`, as both
// chat modes start. An error with the Chinese message of the step that failed: the file, the
// library, the export or the descriptor.
Result<std::unique_ptr<Plugin>> LoadPluginAndCommands(const std::string& path,
                                                      std::vector<CommandEntry>& commands);

}  // namespace robothost
