// robothost.exe with the plugin's console window, as an operator works it under Wine: the
// window opens at start, the operator closes it, and Ctrl+F1 brings it back while the chat
// goes on (robothost asks for the command list only once). Needs an X display (xvfb-run).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "keyboard_win32.h"
#include "module_path.h"
#include "temp_dir.h"

namespace {

using test_support::PressControlF1;

constexpr char kCaption[] = "Morvel系统控制台V2.0";

HWND VisibleConsole() {
  HWND window = FindWindowA(nullptr, kCaption);
  return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

// Waits up to `milliseconds` for `done`.
template <typename Condition>
bool WaitUntil(Condition done, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > milliseconds) return false;
    Sleep(50);
  }
  return true;
}

// Under Wine on Xvfb there is no window manager: Wine frames robothost's windows itself, so a
// hidden or closed window does not wait for a manager's answer. No effect on Windows.
void FrameWindowsWithoutAManager() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\robothost.exe\\X11 Driver",
                      0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
    RegCloseKey(key);
  }
}

// robothost.exe, the plugin and cqapi.dll copied from the build into a fresh run directory,
// started with a pipe for its standard input.
class RobothostProcess {
 public:
  RobothostProcess() {
    // The system's narrow paths throughout: the plugin's name is GBK, as the ANSI code page's.
    const std::string plugin = test_support::ModulePath();
    const std::string build = plugin.substr(0, plugin.rfind('\\'));
    const std::string run = dir_.string();
    for (const std::string& name : {plugin.substr(build.size() + 1), std::string("robothost.exe"),
                                    std::string("cqapi.dll")}) {
      if (!CopyFileA((build + "\\" + name).c_str(), (run + "\\" + name).c_str(), FALSE)) return;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    if (!CreatePipe(&read_end, &input_, &inherit, 0)) return;
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read_end;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const std::string program = run + "\\robothost.exe";
    std::string command = "\"" + program + "\" --nickname-port off --no-examples";
    started_ = CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              run.c_str(), &startup, &process_) != 0;
    CloseHandle(read_end);
  }

  ~RobothostProcess() {
    if (input_ != nullptr) CloseHandle(input_);
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) {
      TerminateProcess(process_.hProcess, 1);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

  bool started() const { return started_; }

  void Type(const std::string& line) {
    DWORD written = 0;
    WriteFile(input_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }

  // The exit code once the process has ended within 20 seconds; -1 otherwise.
  int WaitForExit() {
    if (WaitForSingleObject(process_.hProcess, 20000) != WAIT_OBJECT_0) return -1;
    DWORD code = 1;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
  }

 private:
  test_support::TempDir dir_;
  HANDLE input_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

TEST(RobothostConsoleWindowTest, ControlF1BringsTheClosedWindowBackDuringTheChat) {
  char display[256] = {};
  if (GetEnvironmentVariableA("DISPLAY", display, sizeof display) == 0) {
    GTEST_SKIP() << "no X display: run the Windows tests under xvfb-run";
  }
  FrameWindowsWithoutAManager();
  RobothostProcess host;
  ASSERT_TRUE(host.started());
  HWND console = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (console = VisibleConsole()) != nullptr; }, 60000))
      << "the console did not open at start";

  SendMessageA(console, WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitUntil([] { return FindWindowA(nullptr, kCaption) == nullptr; }, 10000));
  // A line in between: the chat goes on, and the host asks for the command list no more.
  host.Type("/who\n");
  Sleep(500);
  EXPECT_EQ(FindWindowA(nullptr, kCaption), nullptr);

  PressControlF1();
  EXPECT_TRUE(WaitUntil([] { return VisibleConsole() != nullptr; }, 10000))
      << "Ctrl+F1 did not bring the console back";
  // The key goes on hiding and showing it.
  PressControlF1();
  EXPECT_TRUE(WaitUntil([] { return VisibleConsole() == nullptr; }, 10000));
  PressControlF1();
  EXPECT_TRUE(WaitUntil([] { return VisibleConsole() != nullptr; }, 10000));

  host.Type("/quit\n");
  EXPECT_EQ(host.WaitForExit(), 0);
}

}  // namespace
