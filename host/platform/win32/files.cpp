// Files on Windows: wide-character calls, with the ANSI-name fallback for existing files.
#include "host/platform/files.h"

#include <windows.h>
// windows.h first: sddl.h relies on its types.
#include <sddl.h>

#include <vector>

#include "host/platform/win32/wide.h"
#include "host/platform/win32/write_all.h"

namespace robothost::platform {
namespace {

// Writes `content` to the newly opened `file` and closes it; false when either fails.
bool WriteAndClose(HANDLE file, std::string_view content) {
  const bool written = WriteAll(file, content);
  return CloseHandle(file) != 0 && written;
}

}  // namespace

std::optional<std::string> NarrowSystemPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return std::string();
  BOOL lossy = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                         static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                         &lossy);
  if (length <= 0 || lossy) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::string ExecutableDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::wstring::size_type separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::string() : Narrow(path.substr(0, separator));
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += name;
  return path;
}

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(ExistingPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(ExistingPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeDirectory(const std::string& path) {
  return CreateDirectoryW(Widen(path).c_str(), nullptr) != 0 || IsDirectory(path);
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  HANDLE file =
      CreateFileW(ExistingPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  content.clear();
  char buffer[4096];
  DWORD count = 0;
  bool ok = true;
  for (;;) {
    if (!ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
      ok = false;
      break;
    }
    if (count == 0) break;
    content.append(buffer, count);
  }
  CloseHandle(file);
  return ok;
}

bool CreateNewFile(const std::string& path, std::string_view content) {
  // CREATE_NEW: an existing file, even one made a moment ago by someone else, is never replaced.
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  return file != INVALID_HANDLE_VALUE && WriteAndClose(file, content);
}

namespace {

// The SDDL text of the user this process runs as ("S-1-5-21-..."); empty when it cannot be read.
std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // Heap memory: aligned for the TOKEN_USER structure the call writes into it.
  std::vector<unsigned char> buffer(size);
  std::wstring result;
  LPWSTR text = nullptr;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    result = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return result;
}

}  // namespace

bool CreateNewPrivateFile(const std::string& path, std::string_view content) {
  // A folder outside the user's profile (D:\robothost) lets every local user read what is
  // made in it. The file gets a protected access list instead, inheriting nothing: full access
  // for the user who runs us and the system alone, set as it is made. The user is named by
  // their SID rather than as "owner rights": Wine turns an access list into Unix permission
  // bits and knows only the owner's own SID there.
  const std::wstring user = CurrentUserSid();
  if (user.empty()) return false;
  const std::wstring sddl = L"D:P(A;;FA;;;" + user + L")(A;;FA;;;SY)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(descriptor);
  return file != INVALID_HANDLE_VALUE && WriteAndClose(file, content);
}

bool AppendToFile(const std::string& path, std::string_view content) {
  HANDLE file = CreateFileW(ExistingPath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file != INVALID_HANDLE_VALUE && WriteAndClose(file, content);
}

}  // namespace robothost::platform
