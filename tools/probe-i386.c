/* The smallest 32-bit x86 Linux program: it exits with status 42 through the i386 system-call
   gate. Whether it runs tells whether this kernel executes 32-bit programs (some kernels are
   built without IA-32 emulation, or have it switched off), which decides whether 32-bit Wine
   can run the product DLL here. Built with -m32 -static -nostdlib: no 32-bit C library needed. */
void _start(void) {
  __asm__ volatile("movl $1, %eax\n\t"  /* exit */
                   "movl $42, %ebx\n\t" /* status */
                   "int $0x80");
}
