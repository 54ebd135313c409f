// The files a host keeps beside its program: the plugin it loads unless told otherwise, the
// host API library the plugin binds, the config folder the plugin reads, and the examples a
// first start copies into it. Every mode of the host finds them by these rules.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace robothost {

// The plugin's file name on this platform: "Quessa宠物系统2.0.cqp.so" or "….cqp.dll".
std::string PluginFileName();

struct RunDirectory {
  std::string path;  // the program's directory; empty when unknown (the names are then relative)

  std::string DefaultPlugin() const;   // the plugin beside the program
  std::string HostApiLibrary() const;  // cqapi.so / cqapi.dll, where the plugin looks first
  std::string Config() const;          // config/
  std::string Examples() const;        // examples/config/
};

// The directory of the running program.
RunDirectory ProgramDirectory();

// The plugin to load: the first of `chosen` that is not empty (an option before a setting),
// otherwise the default beside the program.
std::string ChoosePlugin(const RunDirectory& run, std::initializer_list<std::string_view> chosen);

}  // namespace robothost
