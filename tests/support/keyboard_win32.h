// Keystrokes as the keyboard delivers them, for the tests of the console window's hotkey under
// Wine or Windows.
#pragma once

#include <windows.h>

namespace test_support {

// Ctrl+F1, down and up, through the system's input queue: whichever window registered the
// hotkey gets it, in this process or another.
inline void PressControlF1() {
  INPUT keys[4] = {};
  const WORD codes[4] = {VK_CONTROL, VK_F1, VK_F1, VK_CONTROL};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = codes[i];
    keys[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
  }
  SendInput(4, keys, sizeof(INPUT));
}

}  // namespace test_support
