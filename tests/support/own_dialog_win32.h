// Finding this process's own dialog boxes under Wine or Windows. Tests run side by side, and
// every process sees every top-level window of the desktop: a watcher that took the first
// "#32770" window it found could read, or dismiss, a box another test process is checking.
#pragma once

#include <windows.h>

namespace test_support {

inline BOOL CALLBACK TakeOwnDialogBox(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  char class_name[16] = {};
  GetClassNameA(window, class_name, sizeof class_name);
  if (lstrcmpA(class_name, "#32770") != 0) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The first visible dialog box (window class "#32770") owned by this process, or null.
inline HWND FindOwnDialogBox() {
  HWND found = nullptr;
  EnumWindows(TakeOwnDialogBox, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace test_support
