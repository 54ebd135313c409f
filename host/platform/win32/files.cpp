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

// The system's text for an error code, without its line break; the number when there is none.
std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? Narrow(std::wstring_view(text, length)) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "错误 " + std::to_string(error) : message;
}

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
  const int length =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                          nullptr, 0, nullptr, &lossy);
  if (length <= 0 || lossy) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string ExecutableDirectory() {
  const std::string path = ExecutablePath();
  const std::string::size_type separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator);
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
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = WriteAll(file, content) && FlushFileBuffers(file) != 0;
  return CloseHandle(file) != 0 && written;
}

bool ListFiles(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((ExistingPath(path) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      names.push_back(Narrow(found.cFileName));
    }
  } while (FindNextFileW(search, &found));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return complete;
}

bool RemoveFile(const std::string& path) {
  return DeleteFileW(ExistingPath(path).c_str()) != 0 || !IsFile(path);
}

std::optional<FileVersion> FileVersionOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(ExistingPath(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  const auto join = [](DWORD high, DWORD low) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
  };
  // FILETIME counts 100-nanosecond steps.
  return FileVersion{
      join(data.nFileSizeHigh, data.nFileSizeLow),
      join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime) * 100};
}

Status ProbeWritableDirectory(const std::string& path) {
  const std::wstring probe =
      Widen(JoinPath(path, ".robothost-probe." + std::to_string(GetCurrentProcessId())));
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Status::Error(SystemMessage(GetLastError()));
  // A full disk shows when bytes go out, not when the name is made.
  const bool written = WriteAll(file, "probe\r\n") && FlushFileBuffers(file) != 0;
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!written) return Status::Error(SystemMessage(error));
  return Status::Ok();
}

std::string WritableDirectoryFix(const std::string& path) {
  return "在 " + path +
         " 的“属性”里取消“只读”，并在“安全”里给运行 robothost 的用户“写入”和“修改”权限";
}

Result<NameRepair> RepairOtherPlatformName(const std::string& directory, std::string_view utf8_name,
                                           std::string_view) {
  // The UTF-8 bytes read in the ANSI code page; a byte sequence the code page has no reading
  // for cannot have been shown as a name.
  const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, utf8_name.data(),
                                         static_cast<int>(utf8_name.size()), nullptr, 0);
  if (length <= 0) return NameRepair::kNone;
  std::wstring read_as_ansi(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, utf8_name.data(),
                      static_cast<int>(utf8_name.size()), read_as_ansi.data(), length);
  const std::wstring own_name = Widen(utf8_name);
  if (read_as_ansi == own_name) return NameRepair::kNone;
  const std::wstring folder = Widen(directory) + L"\\";
  const std::wstring foreign = folder + read_as_ansi;
  const std::wstring own = folder + own_name;
  if (GetFileAttributesW(foreign.c_str()) == INVALID_FILE_ATTRIBUTES) return NameRepair::kNone;
  if (GetFileAttributesW(own.c_str()) != INVALID_FILE_ATTRIBUTES) return NameRepair::kBothExist;
  // MoveFileW never replaces an existing file.
  if (MoveFileW(foreign.c_str(), own.c_str())) return NameRepair::kRenamed;
  const DWORD failure = GetLastError();
  if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS)
    return NameRepair::kBothExist;
  return Status::Error(SystemMessage(failure));
}

std::string_view OtherPlatformNames() { return "Linux 的 UTF-8 文件名"; }

}  // namespace robothost::platform
