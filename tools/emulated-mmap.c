/* Preloaded into 32-bit Wine when it runs under qemu-i386 user-mode emulation (tools/wine-run
   does so where tools/can-run-i386 says "emulated"): gives Wine the MAP_FIXED_NOREPLACE that
   the emulator lacks.

   Wine reserves most of the 32-bit address space at the start of every process with
   mmap(MAP_FIXED_NOREPLACE), halving a range each time the kernel refuses it. Debian 12's
   qemu-i386 drops that flag and treats the address as a hint, so an occupied range comes back
   mapped somewhere else; Wine then keeps such high mappings as reserved and goes on halving
   through them, down to 64 KiB pieces: some 30,000 mmap calls, each a search of the emulated
   address space, about 55 s of CPU before the program's first instruction. Here a mapping
   that did not land where it was asked for is undone and refused with EEXIST, as the kernel
   would: the same reservations in a few hundred calls, under a second.

   Built for i386 only with effect; the x86_64 build (loaded into the native wineserver and
   64-bit Wine, which inherit the preload) is empty. Built by tools/wine-run into
   build/emulated-mmap/lib/<$LIB>/. */
#if defined(__i386__)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/types.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

typedef void* (*Mmap64)(void*, size_t, int, int, int, off64_t);

static void* Map(void* address, size_t length, int protection, int flags, int fd, off64_t offset) {
  static Mmap64 real;
  if (real == NULL) real = (Mmap64)dlsym(RTLD_NEXT, "mmap64");
  if ((flags & MAP_FIXED_NOREPLACE) == 0)
    return real(address, length, protection, flags, fd, offset);
  void* mapped = real(address, length, protection, flags & ~MAP_FIXED_NOREPLACE, fd, offset);
  if (mapped == MAP_FAILED || mapped == address) return mapped;
  munmap(mapped, length);
  errno = EEXIST;
  return MAP_FAILED;
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return Map(address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off64_t offset) {
  return Map(address, length, protection, flags, fd, offset);
}
#endif
