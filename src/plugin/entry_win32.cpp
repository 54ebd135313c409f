// The DLL entry point: dispatches process attach and detach to the module's load and unload.
#include <windows.h>

#include "plugin/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      plugin::OnLoad();
      break;
    case DLL_PROCESS_DETACH:
      // A non-null `reserved` means the process is ending rather than unloading the DLL: its
      // other threads are gone and the system reclaims memory, windows and libraries itself,
      // so there is nothing to release and destroying a window from here could hang.
      if (reserved == nullptr) plugin::OnUnload();
      break;
    default:
      break;
  }
  return TRUE;
}
