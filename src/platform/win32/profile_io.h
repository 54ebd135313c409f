// The Win32 calls of the profile store, gathered in one table that tests can override to inject
// failures, count calls or fake the clock.
#pragma once

#include <windows.h>

namespace platform::profile {

// clang-format lays out WINAPI function pointers badly.
// clang-format off
struct SystemCalls {
  HANDLE(WINAPI* create_file)(LPCWSTR path, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE template_file);
  BOOL(WINAPI* close_handle)(HANDLE handle);
  BOOL(WINAPI* read_file)(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got,
                          LPOVERLAPPED overlapped);
  BOOL(WINAPI* write_file)(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD put,
                           LPOVERLAPPED overlapped);
  BOOL(WINAPI* get_file_information)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID buffer,
                                     DWORD size);
  BOOL(WINAPI* flush_file_buffers)(HANDLE file);
  BOOL(WINAPI* move_file)(LPCWSTR from, LPCWSTR to, DWORD flags);
  BOOL(WINAPI* delete_file)(LPCWSTR path);
  BOOL(WINAPI* lock_file)(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                          LPOVERLAPPED overlapped);
  BOOL(WINAPI* unlock_file)(HANDLE file, DWORD reserved, DWORD low, DWORD high,
                            LPOVERLAPPED overlapped);
  // The clock the file system stamps files with.
  void(WINAPI* system_time)(LPFILETIME now);
  // The pause between tries of an open or a replacement that another program's handle refused.
  void(WINAPI* sleep)(DWORD milliseconds);
};
// clang-format on

// The real calls.
const SystemCalls& RealSystemCalls();

// The table the store calls through; tests replace entries and put them back afterwards.
SystemCalls& CurrentSystemCalls();

}  // namespace platform::profile
