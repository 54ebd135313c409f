// Test support for the profile store on POSIX: the counting system-call table, posix_spawn'd
// children killed with SIGKILL, and CLOCK_MONOTONIC.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/profile_io.h"
#include "profile_calls.h"

namespace profile_test {
namespace {

namespace profile = platform::profile;

// The untouched table. The counting lambdas call through it to do the real work, and the
// destructor puts it back.
const profile::SystemCalls& Real() { return profile::RealSystemCalls(); }

// Counts `call`; true when it is to fail, with `error` in errno.
bool Hit(Call call, int error) {
  // CountCall counts every call, failing or not; errno is set only when the call is to fail.
  if (!CountCall(call)) return false;
  errno = error;
  return true;
}

// Uses the real fstat, so telling a directory from a file never passes through the counting table.
bool IsDirectory(int fd) {
  struct stat status {};
  return Real().fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

// Starts from a copy of the real table and replaces only the entries the tests count. Every other
// call stays real.
profile::SystemCalls Counting() {
  profile::SystemCalls calls = Real();
  calls.open = [](const char* path, int flags, mode_t mode) {
    // Opens with O_CREAT count as temporary-file creation and fail with ENOSPC. Plain opens count
    // as profile reads and fail with EIO. Opens with O_DIRECTORY, without O_CREAT, pass uncounted.
    if ((flags & O_CREAT) != 0) {
      if (Hit(Call::kCreateTemporary, ENOSPC)) return -1;
    } else if ((flags & O_DIRECTORY) == 0) {
      if (Hit(Call::kFileRead, EIO)) return -1;
    }
    return Real().open(path, flags, mode);
  };
  calls.stat = [](const char* path, struct stat* status) {
    return Hit(Call::kStat, EIO) ? -1 : Real().stat(path, status);
  };
  calls.write = [](int fd, const void* buffer, size_t size) -> ssize_t {
    return Hit(Call::kWrite, ENOSPC) ? -1 : Real().write(fd, buffer, size);
  };
  calls.fsync = [](int fd) {
    // One fsync entry serves both kinds: fstat on the descriptor decides whether it counts as a
    // directory flush or a file flush.
    return Hit(IsDirectory(fd) ? Call::kDirectoryFlush : Call::kFileFlush, EIO) ? -1
                                                                                : Real().fsync(fd);
  };
  calls.rename = [](const char* from, const char* to) {
    return Hit(Call::kReplace, EACCES) ? -1 : Real().rename(from, to);
  };
  calls.flock = [](int fd, int operation) {
    // Only exclusive lock requests are counted or failed; unlocks and shared locks go straight
    // through.
    if ((operation & LOCK_EX) != 0 && Hit(Call::kLock, ENOLCK)) return -1;
    return Real().flock(fd, operation);
  };
  calls.watch_add = [](int watch_fd, const char* path, unsigned mask) {
    return Hit(Call::kWatchAdd, ENOSPC) ? -1 : Real().watch_add(watch_fd, path, mask);
  };
  calls.watch_read = [](int watch_fd, void* buffer, size_t size) -> ssize_t {
    if (Hit(Call::kWatchRead, EIO)) return -1;
    const ssize_t got = Real().watch_read(watch_fd, buffer, size);
    // An EAGAIN from the real read is counted as an empty read as well. The answer of CountCall is
    // dropped here, so this entry only counts.
    if (got < 0 && errno == EAGAIN) static_cast<void>(CountCall(Call::kEmptyWatchRead));
    return got;
  };
  return calls;
}

}  // namespace

// Every Call but kCount is made here, including the watch calls.
bool CallExists(Call call) { return call != Call::kCount; }

const char* CallName(Call call) {
  switch (call) {
    case Call::kCreateTemporary:
      return "open(O_CREAT)";
    case Call::kWrite:
      return "write";
    case Call::kFileFlush:
      return "fsync(file)";
    case Call::kDirectoryFlush:
      return "fsync(directory)";
    case Call::kReplace:
      return "rename";
    case Call::kLock:
      return "flock";
    case Call::kFileRead:
      return "open(read)";
    case Call::kStat:
      return "stat";
    case Call::kWatchAdd:
      return "inotify_add_watch";
    case Call::kWatchRead:
      return "read(inotify)";
    case Call::kEmptyWatchRead:
      return "read(inotify) = EAGAIN";
    case Call::kCount:
      break;
  }
  return "?";
}

// A rename is not refused by other holders on POSIX, so the store tries once.
int ReplacementTries() { return 1; }

// Clears counts and pending failures before installing, so each table starts at zero. The state is
// shared by the whole file, which is why only one may live at a time.
StoreCalls::StoreCalls() {
  Reset();
  profile::CurrentSystemCalls() = Counting();
}

StoreCalls::~StoreCalls() { profile::CurrentSystemCalls() = Real(); }

Child::~Child() { Kill(); }

bool Child::Start(const std::string& program, const std::vector<std::string>& arguments) {
  if (process_ != 0) return false;
  int ready[2];
  // The parent closes its write end after the spawn. A child that ends without writing therefore
  // gives EOF, and got stays 0 instead of the read blocking.
  if (::pipe2(ready, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // data() of these non-const strings gives char* that stay valid while words lives.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const bool started =
      posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  if (!started) {
    ::close(ready[0]);
    return false;
  }
  process_ = child;
  char byte = 0;
  ssize_t got;
  do {
    got = ::read(ready[0], &byte, 1);
  } while (got < 0 && errno == EINTR);
  ::close(ready[0]);
  if (got != 1) {
    Kill();
    return false;
  }
  return true;
}

bool Child::Kill() {
  // process_ is cleared first, so the destructor after a Kill or a finished Wait does nothing.
  if (process_ == 0) return false;
  const auto child = static_cast<pid_t>(process_);
  process_ = 0;
  ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // True only when the SIGKILL ended it; a child that had already exited reports a normal status,
  // giving false.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

int Child::Wait(int timeout_ms) {
  if (process_ == 0) return -1;
  const auto child = static_cast<pid_t>(process_);
  // Polls every 5 ms: a timeout of 100 makes up to 21 polls, and a timeout of 0 still makes one. A
  // child ended by a signal gives -1.
  for (int waited = 0; waited <= timeout_ms; waited += 5) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      process_ = 0;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    SleepMicroseconds(5000);
  }
  Kill();
  return -1;
}

void ReportReady() {
  // One byte, which Child::Start waits for.
  while (::write(STDOUT_FILENO, "r", 1) < 0 && errno == EINTR) {
  }
}

std::int64_t NowMicroseconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void SleepMicroseconds(std::int64_t microseconds) {
  // 1,500,000 µs becomes 1 s and 500,000,000 ns. On EINTR, nanosleep resumes with the time that
  // remains.
  struct timespec pause = {static_cast<time_t>(microseconds / 1000000),
                           static_cast<long>(microseconds % 1000000) * 1000};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

bool UnderWine() { return false; }

}  // namespace profile_test
