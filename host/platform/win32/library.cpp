// Plugin libraries on Windows: LoadLibraryW, with the system's message for a failure.
#include "host/platform/library.h"

#include <windows.h>

#include "host/platform/win32/wide.h"

namespace robothost::platform {
namespace {

std::string SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  std::string result = Narrow(text);
  result += " (error " + std::to_string(code) + ")";
  return result;
}

BOOL CALLBACK DestroyThreadWindow(HWND window, LPARAM) {
  DestroyWindow(window);
  return TRUE;
}

}  // namespace

std::string_view PluginLibrarySuffix() { return ".dll"; }

Result<LibraryHandle> LoadPluginLibrary(const std::string& path) {
  // A bare file name would make Windows search the system's directories as well; a user who
  // types one means the file here.
  const std::string where = path.find_first_of("\\/:") == std::string::npos ? ".\\" + path : path;
  HMODULE library = LoadLibraryW(ExistingPath(where).c_str());
  if (library == nullptr) return Status::Error(SystemMessage(GetLastError()));
  return reinterpret_cast<LibraryHandle>(library);
}

FunctionAddress FindExport(LibraryHandle library, const char* name) {
  return reinterpret_cast<FunctionAddress>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadPluginLibrary(LibraryHandle library) {
  if (library == nullptr) return;
  EnumThreadWindows(GetCurrentThreadId(), DestroyThreadWindow, 0);
  FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace robothost::platform
