/* The smallest 32-bit x86 Linux program that tells how it was run: it writes the machine name
   that uname reports to it, then exits with status 42, all through the i386 system-call gate.
   Whether it runs tells whether 32-bit programs run here at all; the name tells how. A 64-bit
   kernel that runs it itself reports its own name (x86_64), while user-mode emulation (a
   binfmt_misc entry handing 32-bit programs to qemu-i386) reports the emulated CPU's (i686).
   Built with -m32 -static -nostdlib: no 32-bit C library needed. */
enum { kNewUname = 122, kWrite = 4, kExit = 1, kFieldSize = 65, kMachineField = 4 };

static char names[6][kFieldSize]; /* struct new_utsname: sysname, nodename, ..., machine, ... */

void _start(void) {
  long result;
  __asm__ volatile("int $0x80" : "=a"(result) : "0"((long)kNewUname), "b"(names) : "memory");
  long length = 0;
  if (result == 0)
    while (length < kFieldSize && names[kMachineField][length] != '\0') ++length;
  __asm__ volatile("int $0x80"
                   : "=a"(result)
                   : "0"((long)kWrite), "b"(1L), "c"(names[kMachineField]), "d"(length)
                   : "memory");
  __asm__ volatile("int $0x80" : : "a"((long)kExit), "b"(42L));
  for (;;) {
  }
}
