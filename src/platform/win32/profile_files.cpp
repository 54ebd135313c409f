// The profile store's file operations on Windows: the module's GBK paths in the ANSI code page
// turned into wide paths, files opened so that editors and other programs' profile functions
// can read (and, between our writes, change) them while we hold them, a lock file taken with
// LockFileEx, and a durable replacement by a flushed temporary file moved over the old one.
// Freshness comes from GetFileInformationByHandleEx: size, last-write and change time.
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/profile_files.h"
#include "platform/win32/profile_io.h"

namespace platform::profile {
namespace {

constexpr SystemCalls kRealSystemCalls = {CreateFileW,
                                          CloseHandle,
                                          ReadFile,
                                          WriteFile,
                                          GetFileInformationByHandleEx,
                                          FlushFileBuffers,
                                          MoveFileExW,
                                          DeleteFileW,
                                          LockFileEx,
                                          UnlockFileEx,
                                          GetSystemTimeAsFileTime,
                                          Sleep};

SystemCalls current_calls = kRealSystemCalls;

const SystemCalls& Sys() { return current_calls; }

// Everybody may read, write, rename or delete a profile file while we hold it open: an editor,
// another program's GetPrivateProfileString, our own replacement.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes a replacement carries over from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A lock file in the directory of the profile files: it stays there, since removing it would
// let two writers lock two different files.
constexpr char kLockFileName[] = ".profile.lock";

// FILETIME counts 100 ns from 1601; stamps count nanoseconds from 1970, which fits 64 bits.
constexpr std::int64_t kFileTimeOf1970 = 116444736000000000;

std::int64_t Nanoseconds(const FILETIME& time) {
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - kFileTimeOf1970) * 100;
}

std::int64_t Nanoseconds(const LARGE_INTEGER& time) {
  return (time.QuadPart - kFileTimeOf1970) * 100;
}

// What a handle tells of its file: its stamp, its attributes, whether it is a directory. The
// change time moves on every change of the file and on a rename onto its name, so it tells a
// replacement apart as the file index would; the file index comes only with the volume serial
// number, whose query costs a hundred times more (half a millisecond under Wine).
struct HandleFacts {
  FileFacts facts;
  bool directory = false;
};

bool FactsOf(HANDLE file, HandleFacts& out) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!Sys().get_file_information(file, FileBasicInfo, &basic, sizeof basic) ||
      !Sys().get_file_information(file, FileStandardInfo, &standard, sizeof standard)) {
    return false;
  }
  const std::int64_t written = Nanoseconds(basic.LastWriteTime);
  // File systems without a change time (FAT) report none.
  const std::int64_t changed =
      basic.ChangeTime.QuadPart != 0 ? Nanoseconds(basic.ChangeTime) : written;
  out.facts = {FileStamp{0, 0, standard.EndOfFile.QuadPart, written, changed},
               basic.FileAttributes};
  out.directory = standard.Directory != FALSE;
  return true;
}

// The module's paths are GBK, the ANSI code page of the Chinese Windows it runs on.
std::wstring Widen(const std::string& path) {
  const int length =
      MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
  }
  return wide;
}

bool Missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

// Another program holding the file in a way that excludes us for the moment. A replacement
// of a file that is being closed or deleted elsewhere is refused as access denied, which an
// open also says of a file it may never open (a directory, a file without permission).
bool Refused(DWORD error, bool replacing) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         (replacing && error == ERROR_ACCESS_DENIED);
}

// Runs `attempt` until it succeeds, fails for another reason than another program's hold on the
// file, or five tries (15 ms of pauses) have passed.
template <typename Attempt>
bool Retrying(Attempt attempt, bool replacing = false) {
  for (DWORD pause = 1;; pause *= 2) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    if (!Refused(error, replacing) || pause >= 16) return false;
    Sys().sleep(pause);
    SetLastError(error);
  }
}

HANDLE Open(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  Retrying([&] {
    handle =
        Sys().create_file(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  return handle;
}

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) Sys().close_handle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

 private:
  HANDLE handle_;
};

FileState StateAfterFailedOpen() {
  return Missing(GetLastError()) ? FileState::kMissing : FileState::kUnreadable;
}

// ReadFile and WriteFile take at most 4 GiB a call; a profile file never comes near.
constexpr std::size_t kLargestCall = 1u << 30;

bool ReadAll(HANDLE file, std::string& content) {
  std::size_t filled = 0;
  for (;;) {
    const DWORD want = static_cast<DWORD>(std::min(content.size() - filled, kLargestCall));
    DWORD got = 0;
    if (!Sys().read_file(file, content.data() + filled, want, &got, nullptr)) return false;
    filled += got;
    if (got == 0) break;
    if (filled == content.size()) content.resize(content.size() * 2);
  }
  content.resize(filled);
  return true;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min(bytes.size(), kLargestCall));
    DWORD put = 0;
    if (!Sys().write_file(file, bytes.data(), want, &put, nullptr) || put == 0) return false;
    bytes.remove_prefix(put);
  }
  return true;
}

std::string::size_type LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

}  // namespace

const SystemCalls& RealSystemCalls() { return kRealSystemCalls; }
SystemCalls& CurrentSystemCalls() { return current_calls; }

std::int64_t FileClockNow() {
  FILETIME now{};
  Sys().system_time(&now);
  return Nanoseconds(now);
}

FileState StatFile(const std::string& path, FileStamp& stamp) {
  // Attributes only: no other program's sharing mode can refuse this open.
  const Handle file(Sys().create_file(Widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return StateAfterFailedOpen();
  HandleFacts facts;
  if (!FactsOf(file.get(), facts) || facts.directory) return FileState::kUnreadable;
  stamp = facts.facts.stamp;
  return FileState::kPresent;
}

FileState ReadWholeFile(const std::string& path, std::string& content, FileFacts& facts) {
  // A directory cannot be opened this way, and reads as unreadable.
  const Handle file(Open(Widen(path), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
  if (!file.valid()) return StateAfterFailedOpen();
  HandleFacts read{};
  if (!FactsOf(file.get(), read) || read.directory) return FileState::kUnreadable;
  facts = read.facts;
  // One byte more than the size, to notice a file that grew meanwhile.
  content.resize(static_cast<std::size_t>(facts.stamp.size) + 1);
  return ReadAll(file.get(), content) ? FileState::kPresent : FileState::kUnreadable;
}

FileReplacement::FileReplacement(const std::string& path) : target_(path) {
  const std::string::size_type separator = LastSeparator(path);
  directory_ = separator == std::string::npos ? "." : path.substr(0, separator);
  HANDLE lock = Open(Widen(directory_ + "\\" + kLockFileName), GENERIC_READ | GENERIC_WRITE,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN);
  if (lock == INVALID_HANDLE_VALUE) {
    // No directory: nothing can be written. Another failure (a read-only directory, say) is
    // left to the replacement, which goes without the lock.
    possible_ = !Missing(GetLastError());
    return;
  }
  lock_handle_ = reinterpret_cast<std::intptr_t>(lock);
  possible_ = true;
  // Writers of this store take turns per directory, so two processes never both edit the same
  // old file and lose one of the edits.
  OVERLAPPED whole{};
  locked_ = Sys().lock_file(lock, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole) != FALSE;
}

FileReplacement::~FileReplacement() {
  if (lock_handle_ == -1) return;
  HANDLE lock = reinterpret_cast<HANDLE>(lock_handle_);
  if (locked_) {
    OVERLAPPED whole{};
    Sys().unlock_file(lock, 0, 1, 0, &whole);
  }
  Sys().close_handle(lock);
}

Replaced FileReplacement::Replace(std::string_view content, const FileFacts* old,
                                  FileFacts& new_facts) {
  return ReplaceTarget(target_, content, old, new_facts);
}

Replaced FileReplacement::ReplaceAnother(const std::string& path, std::string_view content,
                                         const FileFacts* old, FileFacts& new_facts) {
  const std::string::size_type separator = LastSeparator(path);
  if ((separator == std::string::npos ? "." : path.substr(0, separator)) != directory_) {
    return Replaced::kNot;
  }
  return ReplaceTarget(path, content, old, new_facts);
}

Replaced FileReplacement::ReplaceTarget(const std::string& target_path, std::string_view content,
                                        const FileFacts* old, FileFacts& new_facts) {
  // A read-only file stays as it is, as it does for the platform's own writer.
  if (!possible_ || (old != nullptr && (old->mode & FILE_ATTRIBUTE_READONLY) != 0)) {
    return Replaced::kNot;
  }
  // Under the lock one name serves every write, and a temporary file that a killed writer left
  // behind is simply reused; without the lock each process needs a name of its own.
  const std::string::size_type separator = LastSeparator(target_path);
  std::string temporary_name = directory_ + "\\.";
  temporary_name +=
      separator == std::string::npos ? target_path : target_path.substr(separator + 1);
  if (!locked_) temporary_name.append(".").append(std::to_string(GetCurrentProcessId()));
  temporary_name.append(".tmp");
  const std::wstring temporary = Widen(temporary_name);
  const std::wstring target = Widen(target_path);

  const DWORD attributes = old != nullptr && (old->mode & kKeptAttributes) != 0
                               ? old->mode & kKeptAttributes
                               : FILE_ATTRIBUTE_NORMAL;
  {
    const Handle file(Open(temporary, GENERIC_WRITE, CREATE_ALWAYS, attributes));
    if (!file.valid()) return Replaced::kNot;
    // After a power cut a moved file whose bytes never reached the disk can come back empty:
    // the bytes are flushed before the move, which itself reaches the disk before MoveFileEx
    // returns.
    const bool moved =
        WriteAll(file.get(), content) && Sys().flush_file_buffers(file.get()) &&
        Retrying(
            [&] {
              return Sys().move_file(temporary.c_str(), target.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
            },
            /*replacing=*/true);
    if (!moved) {
      const DWORD error = GetLastError();
      Sys().delete_file(temporary.c_str());  // gone once the handle closes
      SetLastError(error);
      return Replaced::kNot;
    }
  }
  // The stamp is taken the way every later check takes it, once the handle is closed: some
  // file systems stamp a file when it closes. Should that fail, a zero stamp matches no file
  // and the next use reads the file again.
  new_facts = {FileStamp{}, attributes == FILE_ATTRIBUTE_NORMAL ? 0 : attributes};
  static_cast<void>(StatFile(target_path, new_facts.stamp));
  return Replaced::kDurably;
}

}  // namespace platform::profile
