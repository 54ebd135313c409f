/* A preloaded library that moves the wall clock of a process, and only the wall clock, to the
   date given by CQP_FAKE_TIME (seconds since 1970, UTC); the clock goes on running from there.
   tools/wine-run preloads it into Wine when CQP_FAKE_TIME is set, so whole-program tests can
   move the calendar date under Wine. libfaketime cannot serve the 32-bit Wine: Debian builds it
   with a 64-bit time_t, whose __clock_gettime64 and __gettimeofday64 libfaketime does not
   replace. Monotonic clocks are left alone, so timeouts and waits behave as usual.
   Built for i386 and x86_64 into build/fake-clock/<$LIB>/ by tools/wine-run. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

/* The 64-bit time structures of 32-bit glibc, and the same layout on 64-bit systems. */
struct timespec64 {
  int64_t tv_sec;
  int64_t tv_nsec;
};
struct time64_val {
  int64_t tv_sec;
  int64_t tv_usec;
};

static int64_t offset; /* seconds added to the wall clock */

static int is_wall_clock(clockid_t clock) {
  return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

#if defined(__i386__)
static int (*real_clock_gettime64)(clockid_t, struct timespec64*);

int __clock_gettime64(clockid_t clock, struct timespec64* now) {
  const int result = real_clock_gettime64(clock, now);
  if (result == 0 && is_wall_clock(clock)) now->tv_sec += offset;
  return result;
}

int __gettimeofday64(struct time64_val* now, void* zone) {
  struct timespec64 moment;
  (void)zone;
  if (__clock_gettime64(CLOCK_REALTIME, &moment) != 0) return -1;
  if (now != NULL) {
    now->tv_sec = moment.tv_sec;
    now->tv_usec = moment.tv_nsec / 1000;
  }
  return 0;
}

int64_t __time64(int64_t* result) {
  struct timespec64 moment;
  if (__clock_gettime64(CLOCK_REALTIME, &moment) != 0) return -1;
  if (result != NULL) *result = moment.tv_sec;
  return moment.tv_sec;
}
#endif

static int (*real_clock_gettime)(clockid_t, struct timespec*);

int clock_gettime(clockid_t clock, struct timespec* now) {
  const int result = real_clock_gettime(clock, now);
  if (result == 0 && is_wall_clock(clock)) now->tv_sec += (time_t)offset;
  return result;
}

int gettimeofday(struct timeval* now, void* zone) {
  struct timespec moment;
  (void)zone;
  if (clock_gettime(CLOCK_REALTIME, &moment) != 0) return -1;
  now->tv_sec = moment.tv_sec;
  now->tv_usec = moment.tv_nsec / 1000;
  return 0;
}

time_t time(time_t* result) {
  struct timespec moment;
  if (clock_gettime(CLOCK_REALTIME, &moment) != 0) return (time_t)-1;
  if (result != NULL) *result = moment.tv_sec;
  return moment.tv_sec;
}

__attribute__((constructor)) static void start(void) {
  real_clock_gettime = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
#if defined(__i386__)
  real_clock_gettime64 =
      (int (*)(clockid_t, struct timespec64*))dlsym(RTLD_NEXT, "__clock_gettime64");
#endif
  const char* wanted = getenv("CQP_FAKE_TIME");
  struct timespec now;
  if (wanted == NULL || real_clock_gettime == NULL ||
      real_clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return;
  }
  offset = strtoll(wanted, NULL, 10) - (int64_t)now.tv_sec;
}
