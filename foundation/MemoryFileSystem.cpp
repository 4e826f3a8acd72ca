/*
 * Builds the memory file system on first use, once even between threads.
 */
#include "foundation/MemoryFileSystem.h"

TcvMemoryFileImpl& MemoryFileSystem() {
  static TcvMemoryFileImpl instance;
  return instance;
}
