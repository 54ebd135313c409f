// The file names beside the program, joined by the platform's rule.
#include "host/core/run_directory.h"

#include "host/platform/files.h"
#include "host/platform/library.h"

namespace robothost {

std::string PluginFileName() {
  // The platform's suffix follows the whole name, ".cqp" included.
  return "Quessa宠物系统2.0.cqp" + std::string(platform::PluginLibrarySuffix());
}

std::string RunDirectory::DefaultPlugin() const {
  return platform::JoinPath(path, PluginFileName());
}

std::string RunDirectory::HostApiLibrary() const {
  return platform::JoinPath(path, "cqapi" + std::string(platform::PluginLibrarySuffix()));
}

std::string RunDirectory::Config() const { return platform::JoinPath(path, "config"); }

// The examples sit one level deeper than config: <path>/examples/config.
std::string RunDirectory::Examples() const {
  return platform::JoinPath(platform::JoinPath(path, "examples"), "config");
}

RunDirectory ProgramDirectory() { return RunDirectory{platform::ExecutableDirectory()}; }

// The list is tried in the order written; {"", "b.cqp"} gives "b.cqp".
std::string ChoosePlugin(const RunDirectory& run, std::initializer_list<std::string_view> chosen) {
  for (const std::string_view path : chosen) {
    if (!path.empty()) return std::string(path);
  }
  // An empty list, or one of only empty texts, falls back to the default; nothing here checks that
  // the chosen file exists.
  return run.DefaultPlugin();
}

}  // namespace robothost
