// Test support for the profile store on this platform: its system-call table, counting the calls
// the tests look at and failing them on request; a child process that can be killed at any
// moment; and a monotonic clock. The bookkeeping is shared (profile_calls.cpp); the tables, the
// child and the clock have one implementation per platform (profile_calls_posix.cpp,
// profile_calls_win32.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace profile_test {

enum class Call {
  kCreateTemporary,  // open(O_CREAT) / CreateFileW(CREATE_ALWAYS) of the temporary file
  kWrite,            // a write of file bytes
  kFileFlush,        // fsync of a file / FlushFileBuffers
  kDirectoryFlush,   // fsync of a directory (none on Windows, where the move writes through)
  kReplace,          // rename / MoveFileExW
  kLock,             // flock / LockFileEx
  kFileRead,         // an open of a profile file to read it whole
  kStat,             // a look at a file's identity and version: stat / CreateFileW for attributes
  kWatchAdd,         // inotify_add_watch (Linux only)
  kWatchRead,        // a read of the notification descriptor (Linux only)
  kEmptyWatchRead,   // such a read that found nothing pending
  kCount,
};

// Whether the store makes `call` on this platform at all.
bool CallExists(Call call);

// For the platform's counting table (profile_calls_*.cpp): counts `call` and says whether it is
// to fail (StoreCalls::Fail); the caller then sets the platform's error.
bool CountCall(Call call);

// The name of `call` for messages.
const char* CallName(Call call);

// How many times the store tries a replacement that another program's hold on the file
// refuses: on Windows five, where a program that just read the file may still hold it; once on
// POSIX, where nothing holds a file against a rename.
int ReplacementTries();

// Installs a table over the real calls that counts them and fails them on request, for its
// lifetime; one at a time.
class StoreCalls {
 public:
  StoreCalls();
  ~StoreCalls();
  StoreCalls(const StoreCalls&) = delete;
  StoreCalls& operator=(const StoreCalls&) = delete;

  int count(Call call) const;
  // Sets every count back to zero.
  void ResetCounts();
  // The next `times` calls of `call` after the next `after` ones fail, with the error a full
  // disk (a write, a flush, a creation) or a refusal (a replacement) gives.
  void Fail(Call call, int times = 1, int after = 0);
  // The calls to fail that were not reached.
  int failures_left() const;

 private:
  // Forgets every count and every failure still to come.
  static void Reset();
};

// A child process whose standard output is a pipe to this one.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts `program` with `arguments` and waits for its first byte of output, which it writes
  // once it is ready. False when it could not start or ended before that.
  [[nodiscard]] bool Start(const std::string& program, const std::vector<std::string>& arguments);
  // Ends it at once, with no clean-up of any kind (SIGKILL, TerminateProcess), and waits for
  // its end. Returns whether it was still running, i.e. whether the kill ended it.
  bool Kill();
  // Waits at most `timeout_ms` for it to end by itself; its exit code, or -1 (it is then killed).
  int Wait(int timeout_ms);

 private:
  std::intptr_t process_ = 0;  // a pid on POSIX, a process handle on Windows; 0 when none
};

// Tells the parent that the child is ready (see Child::Start).
void ReportReady();

// Microseconds on a monotonic clock.
std::int64_t NowMicroseconds();

void SleepMicroseconds(std::int64_t microseconds);

// Whether this program runs under Wine, where a process start costs about a second.
bool UnderWine();

}  // namespace profile_test
