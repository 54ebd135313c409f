// The terminal on Windows: the console in UTF-16 where there is one, bytes through pipes and
// files otherwise; standard input read on a thread of its own so that waiting for a line keeps
// the plugin's window responsive.
#include "host/platform/terminal.h"

#include <windows.h>

#include <deque>
#include <mutex>
#include <thread>

#include "host/platform/win32/wide.h"
#include "host/platform/win32/write_all.h"
#include "host/platform/window_messages.h"

namespace robothost::platform {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

void WriteTo(DWORD which, std::string_view utf8) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || utf8.empty()) return;
  if (IsConsole(handle)) {
    const std::wstring wide = Widen(utf8);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // Nothing useful is left to do when the pipe or file cannot take more text.
  (void)WriteAll(handle, utf8);
}

// The lines read so far and whether the input has ended. Never destroyed: the reader may still
// be blocked in a read when the process ends.
struct InputQueue {
  std::mutex mutex;
  std::deque<std::string> lines;
  bool ended = false;
  HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);

  void Push(std::string line) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(std::move(line));
    }
    SetEvent(ready);
  }
  void End() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ended = true;
    }
    SetEvent(ready);
  }
};

void TrimLineBreak(std::string& line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

void ReadConsoleLines(HANDLE input, InputQueue& queue) {
  std::wstring pending;
  wchar_t buffer[1024];
  for (;;) {
    DWORD count = 0;
    if (!ReadConsoleW(input, buffer, 1024, &count, nullptr) || count == 0) break;
    pending.append(buffer, count);
    std::wstring::size_type newline;
    while ((newline = pending.find(L'\n')) != std::wstring::npos) {
      std::wstring line = pending.substr(0, newline + 1);
      pending.erase(0, newline + 1);
      if (!line.empty() && line.front() == 0x1A) {  // Ctrl+Z, Enter: the end of input
        queue.End();
        return;
      }
      std::string utf8 = Narrow(line);
      TrimLineBreak(utf8);
      queue.Push(std::move(utf8));
    }
  }
  queue.End();
}

void ReadByteLines(HANDLE input, InputQueue& queue) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(input, buffer, sizeof buffer, &count, nullptr) || count == 0) break;
    pending.append(buffer, count);
    std::string::size_type newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, newline + 1);
      pending.erase(0, newline + 1);
      TrimLineBreak(line);
      queue.Push(std::move(line));
    }
  }
  if (!pending.empty()) {
    TrimLineBreak(pending);
    queue.Push(std::move(pending));
  }
  queue.End();
}

// The queue, with its reader thread started on first use.
InputQueue& Input() {
  static InputQueue* queue = [] {
    auto* created = new InputQueue;
    std::thread([created] {
      HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
      if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        created->End();
      } else if (IsConsole(input)) {
        ReadConsoleLines(input, *created);
      } else {
        ReadByteLines(input, *created);
      }
    }).detach();
    return created;
  }();
  return *queue;
}

}  // namespace

bool InputIsInteractive() { return IsConsole(GetStdHandle(STD_INPUT_HANDLE)); }

bool ReadInputLine(std::string& line) {
  InputQueue& queue = Input();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(queue.mutex);
      if (!queue.lines.empty()) {
        line = std::move(queue.lines.front());
        queue.lines.pop_front();
        return true;
      }
      if (queue.ended) return false;
    }
    const DWORD woke = MsgWaitForMultipleObjects(1, &queue.ready, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0 + 1) ProcessPendingMessages();
  }
}

void WriteOutput(std::string_view utf8) { WriteTo(STD_OUTPUT_HANDLE, utf8); }

void WriteError(std::string_view utf8) { WriteTo(STD_ERROR_HANDLE, utf8); }

}  // namespace robothost::platform
