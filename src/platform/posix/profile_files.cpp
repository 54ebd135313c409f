// The profile store's file operations on POSIX: stat and whole-file reads, a directory lock with
// flock, and a durable replacement by a flushed temporary file renamed over the old one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/posix/profile_io.h"
#include "platform/profile_files.h"

namespace platform::profile {
namespace {

int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int RealClock(struct timespec* now) { return ::clock_gettime(CLOCK_REALTIME, now); }

constexpr SystemCalls kRealSystemCalls = {
    RealOpen,           ::close,       ::read,       ::write,  ::stat,  ::fstat,
    ::fchmod,           ::fsync,       ::rename,     ::unlink, ::flock, RealClock,
    RealFileSystemType, RealWatchInit, RealWatchAdd, ::read};

SystemCalls current_calls = kRealSystemCalls;

const SystemCalls& Sys() { return current_calls; }

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) Sys().close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileStamp StampOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::int64_t>(status.st_size), Nanoseconds(status.st_mtim),
          Nanoseconds(status.st_ctim)};
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = Sys().open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads until `size` bytes are in or the file ends; -1 on a read error.
ssize_t ReadFully(int fd, char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = Sys().read(fd, buffer + filled, size - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(filled);
}

[[nodiscard]] bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = Sys().write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The file a write must replace: the target of `path` when it is a symbolic link, so that the
// link stays a link; `path` itself otherwise.
std::string WriteTarget(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

std::string DirectoryOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

const SystemCalls& RealSystemCalls() { return kRealSystemCalls; }
SystemCalls& CurrentSystemCalls() { return current_calls; }

std::int64_t FileClockNow() {
  struct timespec now {};
  if (Sys().clock_now(&now) != 0) return 0;
  return Nanoseconds(now);
}

FileState StatFile(const std::string& path, FileStamp& stamp) {
  struct stat status {};
  if (Sys().stat(path.c_str(), &status) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? FileState::kMissing : FileState::kUnreadable;
  }
  if (!S_ISREG(status.st_mode)) return FileState::kUnreadable;
  stamp = StampOf(status);
  return FileState::kPresent;
}

FileState ReadWholeFile(const std::string& path, std::string& content, FileFacts& facts) {
  const Fd fd(OpenRetrying(path.c_str(), O_RDONLY));
  if (!fd.valid())
    return errno == ENOENT || errno == ENOTDIR ? FileState::kMissing : FileState::kUnreadable;
  struct stat status {};
  if (Sys().fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return FileState::kUnreadable;
  }
  facts = {StampOf(status), static_cast<std::uint32_t>(status.st_mode & 07777)};
  // One byte more than the size, to notice a file that grew meanwhile.
  content.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    const ssize_t got = ReadFully(fd.get(), content.data() + filled, content.size() - filled);
    if (got < 0) return FileState::kUnreadable;
    filled += static_cast<std::size_t>(got);
    if (filled < content.size()) break;
    content.resize(content.size() * 2);
  }
  content.resize(filled);
  return FileState::kPresent;
}

FileReplacement::FileReplacement(const std::string& path)
    : target_(WriteTarget(path)), directory_(DirectoryOf(target_)) {
  const int directory = OpenRetrying(directory_.c_str(), O_RDONLY | O_DIRECTORY);
  if (directory < 0) return;
  lock_handle_ = directory;
  possible_ = true;
  // Writers of this store take turns per directory, so two processes never both edit the same
  // old file and lose one of the edits. Without the lock (a file system that has none) each
  // process still replaces the file whole.
  locked_ = Sys().flock(directory, LOCK_EX) == 0;
}

FileReplacement::~FileReplacement() {
  // Closing the directory releases the lock.
  if (lock_handle_ >= 0) Sys().close(static_cast<int>(lock_handle_));
}

Replaced FileReplacement::Replace(std::string_view content, const FileFacts* old,
                                  FileFacts& new_facts) {
  return ReplaceTarget(target_, content, old, new_facts);
}

Replaced FileReplacement::ReplaceAnother(const std::string& path, std::string_view content,
                                         const FileFacts* old, FileFacts& new_facts) {
  const std::string target = WriteTarget(path);
  if (DirectoryOf(target) != directory_) return Replaced::kNot;
  return ReplaceTarget(target, content, old, new_facts);
}

Replaced FileReplacement::ReplaceTarget(const std::string& target, std::string_view content,
                                        const FileFacts* old, FileFacts& new_facts) {
  if (!possible_) return Replaced::kNot;
  // Under the lock one name serves every write, and a temporary file that a killed writer left
  // behind is simply reused; without the lock each process needs a name of its own.
  const std::string::size_type slash = target.rfind('/');
  std::string temporary = directory_;
  temporary.append("/.").append(slash == std::string::npos ? target : target.substr(slash + 1));
  if (!locked_) temporary.append(".").append(std::to_string(::getpid()));
  temporary.append(".tmp");

  const Fd fd(OpenRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
  if (!fd.valid()) return Replaced::kNot;
  if (old != nullptr) {
    // Keep the permissions of the file being replaced; failing that only loses those.
    static_cast<void>(Sys().fchmod(fd.get(), old->mode));
  }
  // After a power cut a renamed file whose bytes never reached the disk can come back empty:
  // the bytes are flushed before the rename.
  if (!WriteAll(fd.get(), content) || Sys().fsync(fd.get()) != 0 ||
      Sys().rename(temporary.c_str(), target.c_str()) != 0) {
    const int saved = errno;
    Sys().unlink(temporary.c_str());
    errno = saved;
    return Replaced::kNot;
  }
  // The rename moved the new file's ctime, so its stamp is taken after it. Should that fail, a
  // zero stamp matches no file and the next use reads the file again.
  struct stat status {};
  if (Sys().fstat(fd.get(), &status) == 0) {
    new_facts = {StampOf(status), static_cast<std::uint32_t>(status.st_mode & 07777)};
  } else {
    new_facts = {FileStamp{}, old != nullptr ? old->mode : 0};
  }
  // The rename itself survives a power cut only once the directory is flushed.
  return Sys().fsync(static_cast<int>(lock_handle_)) == 0 ? Replaced::kDurably
                                                          : Replaced::kNotDurably;
}

}  // namespace platform::profile
