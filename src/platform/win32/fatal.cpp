// The fatal error report on Windows: an error box without owner, then the process ends at once.
#include <windows.h>

#include <string>

#include "platform/fatal.h"

namespace platform {
namespace {

// Where no box can be shown (no desktop, as for a service), the report goes to the process's
// standard error, if it has one, so that it is not lost.
void WriteToStandardError(const std::string& text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  const std::string line = "Quessa宠物系统2.0: " + text + "\r\n";
  DWORD written = 0;
  WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

void ShowFatalErrorAndExit(std::string_view message) {
  const std::string text(message);
  if (MessageBoxA(nullptr, text.c_str(), "Quessa宠物系统2.0", MB_OK | MB_ICONERROR) == 0) {
    WriteToStandardError(text);
  }
  // TerminateProcess, unlike ExitProcess, runs no DLL detach routines: the unload hook must not
  // release the slots after a fatal error.
  TerminateProcess(GetCurrentProcess(), 70);
  for (;;) {
  }
}

}  // namespace platform
