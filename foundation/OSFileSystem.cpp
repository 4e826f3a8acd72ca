/*
 * Carries out the engine's file operations on operating-system files. Names are resolved against
 * the root folder by MakePath and then passed to the platform layer together with handles, which
 * are that layer's own. Failures mostly come back as a result value with the thread's last error
 * set; only finding the size and truncating raise exceptions. A directory search lives in the
 * caller's record from FindFirst until FindClose.
 */
#include "foundation/OSFileSystem.h"

#include <algorithm>

#include "foundation/OSFileCalls.h"
#include "foundation/Paths.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

// The range locked for From up to To - 1: the low 32 bits of From, and the
// low 32 bits of the distance, so that both ends are taken modulo 2^32.
void LowLockRange(int64_t From, int64_t To, int64_t& Start, int64_t& End) {
  // Unsigned arithmetic makes the wrap well defined. From 2^32 + 16 to 2^32 + 24 gives start 16
  // and length 8, thus an end of 24. The end is a 64-bit sum, so a range that runs past 2^32 does
  // not fold back to 0. Equal ends give length 0, which the lock call refuses.
  const uint32_t start = uint32_t(uint64_t(From));
  const uint32_t length = uint32_t(uint64_t(To) - uint64_t(From));
  Start = start;
  End = Start + length;
}

// Needs a live search standing on an entry, so it is called only after FindFirst or FindNext has
// succeeded.
void FillFound(TcvFindFileRec& Rec) {
  const TFileFindData& found = Rec.FindHandle->Found();
  Rec.Time = found.Time;
  Rec.Size = found.Size;
  Rec.Attr = found.Attr;
  Rec.Name = found.Name;
}

}  // namespace

std::string TcvOSFileSystem::MakePath(const std::string& Name) const {
  return FRootDir.empty() ? Name : ExpandRelativePath(FRootDir, Name);
}

void TcvOSFileSystem::SetLastError(int32_t Code) { SysSetLastError(Code); }

int32_t TcvOSFileSystem::GetLastError() { return SysGetLastError(); }

int32_t TcvOSFileSystem::CreateFile(const std::string& Name) {
  return SysOpenFile(MakePath(Name), TFileAccess::ReadWrite, TFileShare::Exclusive, TFileDisposition::CreateAlways);
}

int32_t TcvOSFileSystem::CreateNewFile(const std::string& Name) {
  return SysOpenFile(MakePath(Name), TFileAccess::ReadWrite, TFileShare::Exclusive, TFileDisposition::CreateNew);
}

int32_t TcvOSFileSystem::OpenFile(const std::string& Name, uint8_t Mode) {
  TFileAccess access;
  TFileShare share;
  if (!DecodeOpenMode(Mode, access, share)) {
    // The layer is not reached with such a mode, so the error has to be set here.
    SysSetLastError(ERROR_INVALID_PARAMETER);
    return InvalidFileHandle;
  }
  return SysOpenFile(MakePath(Name), access, share, TFileDisposition::OpenExisting);
}

int32_t TcvOSFileSystem::ReadAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) {
  if (Position < 0) {
    // A read beyond the end gives 0 as well; the last error is what marks this case.
    SysSetLastError(ERROR_NEGATIVE_SEEK);
    return 0;
  }
  return SysReadAt(Handle, Buffer, Count, Position);
}

int32_t TcvOSFileSystem::ReadHeldAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) {
  if (Position < 0) {
    SysSetLastError(ERROR_NEGATIVE_SEEK);
    return 0;
  }
  return SysReadAt(Handle, Buffer, Count, Position, false);
}

int32_t TcvOSFileSystem::WriteHeldAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) {
  if (Position < 0) {
    SysSetLastError(ERROR_NEGATIVE_SEEK);
    return 0;
  }
  return SysWriteAt(Handle, Buffer, Count, Position, false);
}

int32_t TcvOSFileSystem::WriteAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) {
  if (Position < 0) {
    SysSetLastError(ERROR_NEGATIVE_SEEK);
    return 0;
  }
  return SysWriteAt(Handle, Buffer, Count, Position);
}

int32_t TcvOSFileSystem::WriteGatherAt(int32_t Handle, std::span<const std::span<const uint8_t>> Pieces,
                                       int64_t Position) {
  if (Position < 0) {
    SysSetLastError(ERROR_NEGATIVE_SEEK);
    return 0;
  }
  return SysWriteGatherAt(Handle, Pieces, Position);
}

int64_t TcvOSFileSystem::GetSize(int32_t Handle) { return OSGetFileSize(Handle); }

void TcvOSFileSystem::Truncate(int32_t Handle, int64_t Size) {
  // GetSize raises for a bad handle before anything is changed. A negative Size is below every
  // real size, so it passes this test and fails in the call below.
  if (Size >= GetSize(Handle)) return;
  if (!OSTruncateFile(Handle, Size)) throw EInOutError("Cannot set end of of file", SysGetLastError());
}

bool TcvOSFileSystem::IsEof(int32_t Handle, int64_t Position) {
  int64_t size = 0;
  // Asks the layer directly because GetSize would raise; a loop that reads until the end therefore
  // stops on a broken handle.
  return !SysGetFileSize(Handle, size) || size <= Position;
}

void TcvOSFileSystem::CloseFile(int32_t Handle) { SysCloseFile(Handle); }

bool TcvOSFileSystem::FlushFile(int32_t Handle) { return SysFlushFile(Handle); }

bool TcvOSFileSystem::FlushDirOf(const std::string& Name) {
  std::string dir, name;
  SplitFilePath(MakePath(Name), dir, name);
  // The folder part is empty for a bare name when there is no root.
  return SysFlushDirectory(dir.empty() ? "." : dir);
}

int32_t TcvOSFileSystem::Lock(int32_t Handle, bool, int64_t From, int64_t To) {
  int64_t start, end;
  LowLockRange(From, To, start, end);
  return OSLockFile(Handle, start, end) ? 1 : 0;
}

int32_t TcvOSFileSystem::Unlock(int32_t Handle, bool, int64_t From, int64_t To) {
  int64_t start, end;
  // Must reduce the ends exactly as Lock does, or the range released would not be the one taken.
  LowLockRange(From, To, start, end);
  return OSUnlockFile(Handle, start, end) ? 1 : 0;
}

void TcvOSFileSystem::SetLockableRange(int32_t Handle, int64_t From, int64_t To) {
  // A negative start would turn into a huge unsigned offset. Unlike Lock, this passes both ends on
  // in full width.
  if (From < 0) return;
  SysSetLockableRange(Handle, uint64_t(From), To > From ? uint64_t(To - From) : 0);
}

bool TcvOSFileSystem::CreateDir(const std::string& Name) { return SysCreateDirectory(MakePath(Name)); }

bool TcvOSFileSystem::RemoveDir(const std::string& Name) { return SysRemoveDirectory(MakePath(Name)); }

bool TcvOSFileSystem::FindFirst(const std::string& Pattern, int32_t Attr, TcvFindFileRec& Rec) {
  // Holds the directory bit when the caller did not ask for directories, and 0 when it did.
  Rec.ExcludeAttr = ~Attr & faDirectory;
  // Replaces any search still open in the record, which is thereby released.
  Rec.FindHandle = std::make_unique<TFileSearch>();
  if (!Rec.FindHandle->FindFirst(MakePath(Pattern), Attr)) {
    // Without a handle a later FindNext reports that there are no more files, and FindClose has
    // nothing to do.
    Rec.FindHandle.reset();
    return false;
  }
  FillFound(Rec);
  return true;
}

bool TcvOSFileSystem::FindNext(TcvFindFileRec& Rec) {
  if (!Rec.FindHandle) return FailWith(ERROR_NO_MORE_FILES);
  // At the end the record keeps the fields of the last entry, and the search stays open until
  // FindClose.
  if (!Rec.FindHandle->FindNext()) return false;
  FillFound(Rec);
  return true;
}

void TcvOSFileSystem::FindClose(TcvFindFileRec& Rec) { Rec.FindHandle.reset(); }

bool TcvOSFileSystem::DeleteFile(const std::string& Name) { return SysDeleteFile(MakePath(Name)); }

bool TcvOSFileSystem::CloseAndDeleteFile(int32_t Handle, const std::string& Name) {
  return SysCloseAndDeleteFile(Handle, MakePath(Name));
}

bool TcvOSFileSystem::RenameFile(const std::string& OldName, const std::string& NewName) {
  return SysMoveFile(MakePath(OldName), MakePath(NewName));
}

std::string TcvOSFileSystem::ExpandFileName(const std::string& Name) { return SysExpandFileName(Name); }

// False means only that a search has to decide. Wildcards are ruled out before the disk is asked,
// because on POSIX systems a real file name may contain them.
bool TcvOSFileSystem::FoundAsNamed(const std::string& Name) {
  // A plain scan: find_first_of calls memchr once per character.
  return std::none_of(Name.begin(), Name.end(), [](char C) { return C == '*' || C == '?'; }) &&
         SysIsFileAsNamed(MakePath(Name));
}
