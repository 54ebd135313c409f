// Test support for the profile store on Windows: the counting table of Win32 calls, children
// started with CreateProcess and ended with TerminateProcess, and the performance counter.
#include <windows.h>

#include "command_line_win32.h"
#include "platform/win32/profile_io.h"
#include "profile_calls.h"

namespace profile_test {
namespace {

namespace profile = platform::profile;

// The unaltered table; the counting wrappers forward to it rather than to the installed table, so
// a wrapper never calls itself through the table that points at it.
const profile::SystemCalls& Real() { return profile::RealSystemCalls(); }

// Counts `call`; true when it is to fail, with `error` as the last error.
bool Hit(Call call, DWORD error) {
  // When CountCall lets the call pass, the last error is left untouched, and the real function
  // sets its own.
  if (!CountCall(call)) return false;
  SetLastError(error);
  return true;
}

// Sorts each open into one counter by its disposition and access: CREATE_ALWAYS counts as the
// temporary file, OPEN_EXISTING with GENERIC_READ as a read, and OPEN_EXISTING with exactly
// FILE_READ_ATTRIBUTES as a stat. The read test comes first, so an access of GENERIC_READ |
// FILE_READ_ATTRIBUTES counts as a read. Any other open is passed on uncounted.
HANDLE WINAPI CountingCreateFile(LPCWSTR path, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE template_file) {
  if (disposition == CREATE_ALWAYS) {
    if (Hit(Call::kCreateTemporary, ERROR_DISK_FULL)) return INVALID_HANDLE_VALUE;
  } else if (disposition == OPEN_EXISTING && (access & GENERIC_READ) != 0) {
    if (Hit(Call::kFileRead, ERROR_READ_FAULT)) return INVALID_HANDLE_VALUE;
  } else if (disposition == OPEN_EXISTING && access == FILE_READ_ATTRIBUTES) {
    if (Hit(Call::kStat, ERROR_READ_FAULT)) return INVALID_HANDLE_VALUE;
  }
  return Real().create_file(path, access, share, security, disposition, flags, template_file);
}

BOOL WINAPI CountingWriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD put,
                              LPOVERLAPPED overlapped) {
  if (Hit(Call::kWrite, ERROR_DISK_FULL)) return FALSE;
  return Real().write_file(file, buffer, size, put, overlapped);
}

BOOL WINAPI CountingFlush(HANDLE file) {
  return Hit(Call::kFileFlush, ERROR_WRITE_FAULT) ? FALSE : Real().flush_file_buffers(file);
}

BOOL WINAPI CountingMove(LPCWSTR from, LPCWSTR to, DWORD flags) {
  // A refusal that outlasts the store's retries: a file held by a program that shares nothing.
  return Hit(Call::kReplace, ERROR_SHARING_VIOLATION) ? FALSE : Real().move_file(from, to, flags);
}

BOOL WINAPI CountingLock(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                         LPOVERLAPPED overlapped) {
  if (Hit(Call::kLock, ERROR_LOCK_VIOLATION)) return FALSE;
  return Real().lock_file(file, flags, reserved, low, high, overlapped);
}

// The pauses between retries are counted by the tests that want them, not waited for.
void WINAPI NoSleep(DWORD) {}

}  // namespace

// These are the calls the Windows store never makes (a directory flush and the three watch calls);
// kCount names no call at all.
bool CallExists(Call call) {
  return call != Call::kDirectoryFlush && call != Call::kWatchAdd && call != Call::kWatchRead &&
         call != Call::kEmptyWatchRead && call != Call::kCount;
}

const char* CallName(Call call) {
  switch (call) {
    case Call::kCreateTemporary:
      return "CreateFileW(CREATE_ALWAYS)";
    case Call::kWrite:
      return "WriteFile";
    case Call::kFileFlush:
      return "FlushFileBuffers";
    case Call::kDirectoryFlush:
      return "(no directory flush)";
    case Call::kReplace:
      return "MoveFileExW";
    case Call::kLock:
      return "LockFileEx";
    case Call::kFileRead:
      return "CreateFileW(GENERIC_READ)";
    case Call::kStat:
      return "CreateFileW(FILE_READ_ATTRIBUTES)";
    case Call::kWatchAdd:
      return "(no watch)";
    case Call::kWatchRead:
      return "(no watch)";
    case Call::kEmptyWatchRead:
      return "(no watch)";
    case Call::kCount:
      break;
  }
  return "?";
}

// The tests fail tries - 1 replacements and expect the write to succeed, then fail tries
// replacements and expect it to fail. This number must therefore equal the number of MoveFileExW
// attempts the store makes on Windows.
int ReplacementTries() { return 5; }

// Counts are reset before the table is swapped in, so calls made through it are counted from zero.
// The real table is copied first, so every entry not overridden here still goes to Windows.
StoreCalls::StoreCalls() {
  Reset();
  profile::SystemCalls calls = Real();
  calls.create_file = CountingCreateFile;
  calls.write_file = CountingWriteFile;
  calls.flush_file_buffers = CountingFlush;
  calls.move_file = CountingMove;
  calls.lock_file = CountingLock;
  calls.sleep = NoSleep;
  profile::CurrentSystemCalls() = calls;
}

StoreCalls::~StoreCalls() { profile::CurrentSystemCalls() = Real(); }

Child::~Child() { Kill(); }

// Returns false while a child is still held. Otherwise it returns only after the child has written
// its ready byte, or after it has failed and been killed.
bool Child::Start(const std::string& program, const std::vector<std::string>& arguments) {
  if (process_ != 0) return false;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return false;
  // The parent's read end must not be inherited; a child holding it would keep the pipe open for
  // itself.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  std::string command_line = test_support::WindowsCommandLine(program, arguments);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // bInheritHandles must be TRUE for the pipe's write end to reach the child as its standard
  // output.
  const BOOL created = CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &process);
  // With the parent's copy of the write end closed, a child that exits without writing makes
  // ReadFile fail instead of blocking forever.
  CloseHandle(write_end);
  if (!created) {
    CloseHandle(read_end);
    return false;
  }
  CloseHandle(process.hThread);
  process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
  char byte = 0;
  DWORD got = 0;
  const BOOL read = ReadFile(read_end, &byte, 1, &got, nullptr);
  CloseHandle(read_end);
  if (!read || got != 1) {
    Kill();
    return false;
  }
  return true;
}

// process_ is cleared before the handle is used, so a second Kill returns false. The result
// reports whether the child was still running before termination. The infinite wait means no file
// is still being written when the caller inspects it.
bool Child::Kill() {
  if (process_ == 0) return false;
  HANDLE process = reinterpret_cast<HANDLE>(process_);
  process_ = 0;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  TerminateProcess(process, 137);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  return running;
}

// On a timeout or a failed wait, the child is killed and -1 is returned, the same value as for no
// child.
int Child::Wait(int timeout_ms) {
  if (process_ == 0) return -1;
  HANDLE process = reinterpret_cast<HANDLE>(process_);
  if (WaitForSingleObject(process, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
    Kill();
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  process_ = 0;
  return static_cast<int>(code);
}

// This is the single byte that Child::Start waits for on the pipe.
void ReportReady() {
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "r", 1, &put, nullptr);
}

std::int64_t NowMicroseconds() {
  LARGE_INTEGER frequency{};
  LARGE_INTEGER now{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  // Seconds and remainder are scaled separately so the product does not overflow. For example,
  // frequency 10,000,000 and counter 25,000,005 give 2 × 1,000,000 + 5,000,005 × 1,000,000 /
  // 10,000,000 = 2,500,000 µs.
  return now.QuadPart / frequency.QuadPart * 1000000 +
         now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

void SleepMicroseconds(std::int64_t microseconds) {
  // Sleep counts milliseconds; a shorter pause spins on the counter.
  if (microseconds >= 1000) Sleep(static_cast<DWORD>(microseconds / 1000));
  // Only the part below a millisecond is spun. For example, 2,350 µs becomes Sleep(2) followed by
  // a 350 µs spin.
  const std::int64_t until = NowMicroseconds() + microseconds % 1000;
  while (NowMicroseconds() < until) {
  }
}

// Only Wine's ntdll exports wine_get_version.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace profile_test
