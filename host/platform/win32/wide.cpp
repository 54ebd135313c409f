// UTF-8 <-> UTF-16 through the system's converter, and the ANSI-name fallback for paths.
#include "host/platform/win32/wide.h"

#include <windows.h>

namespace robothost::platform {

// The converter is called twice: first with no output buffer to learn the UTF-16 length, then to
// fill a string of exactly that length. An empty input returns at once because the converter
// treats a zero input length as an error.
std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

// The UTF-8 name is tried first and returned when it exists, or when the input is empty. Otherwise
// the same bytes are read as ANSI and that name is returned only if it exists. When neither
// exists, the UTF-8 name is returned, so errors and creation use it.
std::wstring ExistingPath(const std::string& utf8) {
  std::wstring proper = Widen(utf8);
  if (GetFileAttributesW(proper.c_str()) != INVALID_FILE_ATTRIBUTES || utf8.empty()) {
    return proper;
  }
  const int length =
      MultiByteToWideChar(CP_ACP, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // A zero or negative length means the bytes do not convert in the ANSI code page, so only the
  // proper name is left.
  if (length <= 0) return proper;
  std::wstring as_ansi(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, utf8.data(), static_cast<int>(utf8.size()), as_ansi.data(),
                      length);
  return GetFileAttributesW(as_ansi.c_str()) != INVALID_FILE_ATTRIBUTES ? as_ansi : proper;
}

}  // namespace robothost::platform
