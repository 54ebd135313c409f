// The system calls of the POSIX profile store, gathered in one table that tests can override to
// inject failures, count calls or fake timestamps.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace platform::profile {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* buffer, size_t size);
  int (*stat)(const char* path, struct stat* status);
  int (*fstat)(int fd, struct stat* status);
  int (*fchmod)(int fd, mode_t mode);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*flock)(int fd, int operation);
  // The wall clock the file system stamps files with (CLOCK_REALTIME).
  int (*clock_now)(struct timespec* now);
  // Change notification, on Linux (posix/file_watch_linux.cpp): the type of the file system
  // holding `path` (statfs's f_type) or -1; inotify_init1 and inotify_add_watch; and the reads
  // of the notification descriptor, kept apart from the reads of files.
  long (*file_system_type)(const char* path);
  int (*watch_init)(int flags);
  int (*watch_add)(int watch_fd, const char* path, unsigned mask);
  ssize_t (*watch_read)(int watch_fd, void* buffer, size_t size);
};

// The real system calls.
const SystemCalls& RealSystemCalls();

// The table the store calls through; tests replace entries and put them back afterwards.
SystemCalls& CurrentSystemCalls();

// The real change-notification calls, from the file that watches files on this system.
long RealFileSystemType(const char* path);
int RealWatchInit(int flags);
int RealWatchAdd(int watch_fd, const char* path, unsigned mask);

}  // namespace platform::profile
