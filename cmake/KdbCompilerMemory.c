/* Preloaded into the compiler (see KDB_COMPILER_ENV in CMakeLists.txt);
   it changes how memory is mapped, never what is computed.
   - GCC maps a precompiled header privately at the address it was written
     at and then writes to most of its pages.  Each first write is a
     copy-on-write fault, which on the virtual machines that build the
     tests costs far more than copying the whole mapping at once: such a
     mapping is asked for populated.
   - GCC's own heap grows in anonymous mappings of 2 MB and more: these
     are offered huge pages (the system gives them only where asked),
     a 512th of the page faults and far fewer TLB misses.
   Every other mapping is made as asked. */
#define _GNU_SOURCE
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
  if (fd >= 0 && addr != NULL && (flags & MAP_PRIVATE) && (prot & PROT_WRITE) && length >= ((size_t)8 << 20))
    flags |= MAP_POPULATE;
  void *mapped = (void *)syscall(SYS_mmap, addr, length, prot, flags, fd, offset);
  if (mapped != MAP_FAILED && fd < 0 && (flags & MAP_ANONYMOUS) && length >= ((size_t)2 << 20))
    madvise(mapped, length, MADV_HUGEPAGE);
  return mapped;
}

void *mmap64(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
  __attribute__((alias("mmap")));
