// Test support on Windows: child processes through CreateProcess, and the text of error boxes.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "child_process.h"
#include "command_line_win32.h"
#include "own_dialog_win32.h"
#include "temp_dir.h"

namespace test_support {
namespace {

// One argument quoted for the command line as the C runtime splits it again.
std::string QuoteArgument(const std::string& argument) {
  // Under the C runtime's rule, backslashes are literal unless a quote follows them; before a
  // quote they must be doubled, and a literal quote needs one more. So a\"b becomes "a\\\"b", and
  // a trailing backslash is doubled so that it does not escape the closing quote.
  std::string quoted = "\"";
  // A run of backslashes is counted and written only once the next character shows how many are
  // needed.
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

// A file opened for writing with a handle a child process inherits; INVALID_HANDLE_VALUE when
// it cannot be opened. `disposition` as for CreateFile.
HANDLE OpenInheritableForWriting(const std::string& path, DWORD disposition) {
  // The handle is marked inheritable, but the child gets it only because CreateProcessA is called
  // with bInheritHandles TRUE.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Start-up settings that give a child this process's standard input and `output` / `error`
// as its standard output and error.
STARTUPINFOA StandardHandles(HANDLE output, HANDLE error) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // STARTF_USESTDHANDLES takes all three handles, so standard input is passed on as this process's
  // own.
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = error;
  return startup;
}

bool SameNameIgnoringCase(const std::string& variable, const std::string& name) {
  // The name must be followed directly by '=', so "PATH" does not match "PATHEXT=..."; the
  // comparison ignores case, so "path" replaces "Path=...".
  if (variable.size() <= name.size() || variable[name.size()] != '=') return false;
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, variable.c_str(),
                        static_cast<int>(name.size()), name.c_str(),
                        static_cast<int>(name.size())) == CSTR_EQUAL;
}

// Collects the text of a box's static controls: the message, not the buttons.
BOOL CALLBACK AppendStaticText(HWND child, LPARAM text) {
  // Sixteen bytes are enough for "Static"; a longer class name is cut short and fails the
  // comparison.
  char class_name[16];
  if (GetClassNameA(child, class_name, sizeof class_name) == 0 ||
      CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, class_name, -1, "Static", -1) !=
          CSTR_EQUAL) {
    // Returning TRUE keeps EnumChildWindows going over the other children.
    return TRUE;
  }
  char buffer[2048];
  // Text longer than 2047 characters is cut off.
  const int length = GetWindowTextA(child, buffer, sizeof buffer);
  // Each control's text ends with a newline, so the fprintf that reports the box adds none.
  if (length > 0) {
    auto* collected = reinterpret_cast<std::string*>(text);
    *collected += std::string(buffer, static_cast<std::size_t>(length));
    *collected += '\n';
  }
  return TRUE;
}

}  // namespace

std::string WindowsCommandLine(const std::string& program,
                               const std::vector<std::string>& arguments) {
  std::string command_line = QuoteArgument(program);
  for (const std::string& argument : arguments) {
    command_line += ' ';
    command_line += QuoteArgument(argument);
  }
  return command_line;
}

ChildResult RunChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                            const EnvironmentChanges& environment, int timeout_ms) {
  ChildResult result;
  std::string command_line = WindowsCommandLine(program, arguments);

  std::string block;
  if (char* strings = GetEnvironmentStringsA()) {
    // The block holds null-terminated "NAME=value" strings and ends with an empty one; each step
    // moves past a string and its null.
    for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
      const std::string variable = entry;
      bool replaced = false;
      for (const auto& [name, value] : environment) {
        replaced = replaced || SameNameIgnoringCase(variable, name);
      }
      if (!replaced) block += variable + '\0';
    }
    FreeEnvironmentStringsA(strings);
  }
  for (const auto& [name, value] : environment) block += name + "=" + value + '\0';
  // The extra null ends the block, which is passed as ANSI because CREATE_UNICODE_ENVIRONMENT is
  // not given.
  block += '\0';

  TempDir scratch;
  const std::string output_path = (scratch.path() / "output").string();
  // CREATE_ALWAYS truncates the file; the same handle becomes both standard output and error, so
  // both interleave in the one file.
  HANDLE output = OpenInheritableForWriting(output_path, CREATE_ALWAYS);
  if (output == INVALID_HANDLE_VALUE) return result;
  STARTUPINFOA startup = StandardHandles(output, output);
  PROCESS_INFORMATION process{};
  const BOOL created = CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      0, block.data(), nullptr, &startup, &process);
  // The child holds its own inherited copy, so the parent's handle can be closed as soon as
  // CreateProcessA returns.
  CloseHandle(output);
  if (!created) return result;
  // On a timeout the child is terminated with code 1 and waited for, but exit_code stays -1, not
  // 1.
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  } else {
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) result.exit_code = static_cast<int>(code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The output is read after all handles are closed, both after a normal end and after a
  // termination.
  result.output = ReadFile(output_path);
  return result;
}

BackgroundProcess::~BackgroundProcess() { Kill(); }

bool BackgroundProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& error_path) {
  if (process_ != 0) return false;
  std::string command_line = WindowsCommandLine(program, arguments);
  HANDLE error = OpenInheritableForWriting(error_path, CREATE_ALWAYS);
  if (error == INVALID_HANDLE_VALUE) return false;
  // NUL is the device that discards writes; it already exists, hence OPEN_EXISTING.
  HANDLE discard = OpenInheritableForWriting("NUL", OPEN_EXISTING);
  STARTUPINFOA startup = StandardHandles(discard, error);
  PROCESS_INFORMATION process{};
  // A process group of its own, so that a Ctrl+Break can be aimed at it alone.
  const BOOL created =
      CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                     CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process);
  CloseHandle(error);
  if (discard != INVALID_HANDLE_VALUE) CloseHandle(discard);
  if (!created) return false;
  // Only the process handle is kept in process_; the thread handle is not needed.
  CloseHandle(process.hThread);
  process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
  return true;
}

int BackgroundProcess::Stop(StopRequest, int timeout_ms) {
  if (process_ == 0) return -1;
  HANDLE process = reinterpret_cast<HANDLE>(process_);
  // The Ctrl+Break goes to the process group whose id is the child's, which exists because Start
  // used CREATE_NEW_PROCESS_GROUP; the request kind is ignored. If the event cannot be sent or the
  // child does not end in time, it is killed and -1 is returned.
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetProcessId(process)) ||
      WaitForSingleObject(process, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
    Kill();
    return -1;
  }
  DWORD code = 0;
  // The exit code must be read before the handle is closed; there is no 128 plus signal form here.
  const BOOL known = GetExitCodeProcess(process, &code);
  CloseHandle(process);
  process_ = 0;
  return known ? static_cast<int>(code) : -1;
}

void BackgroundProcess::Kill() {
  if (process_ == 0) return;
  HANDLE process = reinterpret_cast<HANDLE>(process_);
  TerminateProcess(process, 1);
  // Waits at most ten seconds for the termination to finish, then closes the handle either way.
  WaitForSingleObject(process, 10'000);
  CloseHandle(process);
  process_ = 0;
}

bool StopRequestsCanBeDelivered() {
  // Wine's ntdll exports wine_get_version; Windows' does not.
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // If ntdll is not found, the answer is true.
  return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

std::string CurrentProgramPath() {
  // A truncated path makes the returned length equal the buffer size, so that case gives the empty
  // text, as a failure does.
  char path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return (length == 0 || length >= sizeof path) ? std::string() : std::string(path, length);
}

std::string NativeBuildPath(std::string_view cmake_path) {
  // /home/b/build becomes Z:\home\b\build.
  std::string path = "Z:" + std::string(cmake_path);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string LibrarySearchVariable() { return "PATH"; }

char PathListSeparator() { return ';'; }

std::string EnvironmentValue(const std::string& name) {
  // When the value does not fit, the returned length is the size needed; the check turns that into
  // the empty text, as it does a missing or empty variable, whose length is 0.
  char buffer[32768];
  const DWORD length = GetEnvironmentVariableA(name.c_str(), buffer, sizeof buffer);
  return (length == 0 || length >= sizeof buffer) ? std::string() : std::string(buffer, length);
}

void SetEnvironmentValue(const std::string& name, const std::string& value) {
  // A null value deletes the variable, which is how an empty value removes it.
  SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
}

void ReportErrorBoxesOnStandardError() {
  // The detached thread runs until the process ends, looking for a box every 50 ms.
  std::thread([] {
    int waited_for_text = 0;
    for (;;) {
      Sleep(50);
      HWND box = FindOwnDialogBox();
      if (box == nullptr) continue;
      // A box is found as soon as it exists; its text comes a moment later.
      std::string text;
      EnumChildWindows(box, AppendStaticText, reinterpret_cast<LPARAM>(&text));
      // An empty text is tried again up to 100 times (about five seconds at 50 ms) before the box
      // is reported and closed anyway, so a box with no static text cannot hold the loop forever.
      if (text.empty() && ++waited_for_text < 100) continue;
      waited_for_text = 0;
      std::fprintf(stderr, "error box: %s", text.c_str());
      std::fflush(stderr);
      // Posting IDOK as WM_COMMAND presses the box's OK button without blocking this thread; a
      // later round then finds the next box.
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
  }).detach();
}

// The box's text reaches standard error as GBK already, so it is returned unchanged.
std::string FatalReportText(std::string_view gbk_text) { return std::string(gbk_text); }

}  // namespace test_support
