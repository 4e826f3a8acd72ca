#include "foundation/OSFileCalls.h"

#include "platform/classlib/SysUtils.h"
#include "platform/os/Clock.h"
#include "platform/os/FileNames.h"
#include "platform/os/SysError.h"

namespace {

// The locked range of From to To - 1; a range that is empty or starts
// before 0 gives length 0, which the layer refuses.
uint64_t RangeLength(int64_t From, int64_t To) {
  return From >= 0 && To > From ? uint64_t(To - From) : 0;
}

}  // namespace

bool DirExists(const std::string& Path) { return SysDirectoryExists(Path); }

bool ForceDirs(const std::string& Dir) {
  std::string dir = NormalizeDelimiters(Dir);
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return DirExists("/");
  if (DirExists(dir)) return true;
  std::string parent, name;
  SplitFilePath(dir, parent, name);
  if (!parent.empty()) ForceDirs(parent);
  // A folder made here is a name in its parent: it survives a power loss
  // (with the database that may go into it) only once the parent is synced.
  if (SysCreateDirectory(dir) && !SysFlushDirectory(parent.empty() ? "/" : parent)) return false;
  return DirExists(dir);
}

int64_t OSGetFileSize(TFileHandle Handle) {
  int64_t size = 0;
  if (!SysGetFileSize(Handle, size))
    throw Exception(Format("Windows cannot determine file size (%d).", {SysGetLastError()}));
  return size;
}

int32_t OSLockFile(TFileHandle Handle, int64_t From, int64_t To) {
  return SysLockRange(Handle, uint64_t(From), RangeLength(From, To), true) ? 1 : 0;
}

bool OSUnlockFile(TFileHandle Handle, int64_t From, int64_t To) {
  return SysUnlockRange(Handle, uint64_t(From), RangeLength(From, To));
}

bool OSTruncateFile(TFileHandle Handle, int64_t Position) { return SysSetEndOfFile(Handle, Position); }

int32_t OSGetLastError() { return SysGetLastError(); }

void OSSetLastError(int32_t Code) { SysSetLastError(Code); }

int64_t OSGetTickCount() { return TimeSource().TickCount(); }

void OSSleep(uint32_t MSec) { TimeSource().Sleep(MSec); }
