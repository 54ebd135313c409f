// Load and unload of the module.
#include "plugin/module.h"

#include "console/console_window.h"
#include "platform/fatal.h"
#include "platform/host_api.h"
#include "platform/paths.h"
#include "platform/run_directory.h"
#include "plugin/export_layer.h"
#include "plugin/host_library.h"

namespace plugin {

void OnLoad() {
  platform::SetRunDirectory(platform::ExecutableDirectory());
  platform::SetHostApi(&HostLibraryApi());
}

void OnUnload() {
  if (platform::FatalErrorReported()) return;
  // The console window's procedure lives in this module: the window must not outlive it.
  console::CloseConsoleWindow();
  ReleaseAllSlots();
  ReleaseHostApi();
}

}  // namespace plugin
