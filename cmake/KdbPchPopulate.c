/* Preloaded into the compiler (see KDB_COMPILER_ENV in CMakeLists.txt).
   GCC maps a precompiled header privately at the address it was written
   at and then writes to most of its pages.  Each first write is a
   copy-on-write fault, which on the virtual machines that build the tests
   costs far more than copying the whole mapping at once: such a mapping
   is asked for populated.  Every other mapping is made as asked. */
#define _GNU_SOURCE
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
  if (fd >= 0 && addr != NULL && (flags & MAP_PRIVATE) && (prot & PROT_WRITE) && length >= ((size_t)8 << 20))
    flags |= MAP_POPULATE;
  return (void *)syscall(SYS_mmap, addr, length, prot, flags, fd, offset);
}

void *mmap64(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
  __attribute__((alias("mmap")));
