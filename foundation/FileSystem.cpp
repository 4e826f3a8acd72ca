/*
 * Gives file systems their default behaviour: hooks that do nothing and report success, and larger
 * operations put together from the virtual basic ones. Because CreateNewFile, WriteGatherAt,
 * FileExists and the others call those basic operations virtually, a derived file system's own
 * versions do the real work and set the error codes, apart from the two set here.
 */
#include "foundation/FileSystem.h"

#include <vector>

#include "platform/os/Files.h"
#include "platform/os/SysError.h"

std::string TcvFileSystem::GetRootDir() { return "/"; }

void TcvFileSystem::Open() {}

void TcvFileSystem::Close() {}

bool TcvFileSystem::FlushFile(int32_t) { return true; }

bool TcvFileSystem::FlushDirOf(const std::string&) { return true; }

bool TcvFileSystem::ForceDirectories(const std::string&) { return true; }

void TcvFileSystem::SetLockableRange(int32_t, int64_t, int64_t) {}

bool TcvFileSystem::CloseAndDeleteFile(int32_t Handle, const std::string& Name) {
  // The handle goes first, and the result is that of the deletion alone.
  CloseFile(Handle);
  return DeleteFile(Name);
}

int32_t TcvFileSystem::WriteHeldAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) {
  return WriteAt(Handle, Buffer, Position, Count);
}

int32_t TcvFileSystem::ReadHeldAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) {
  return ReadAt(Handle, Buffer, Position, Count);
}

int32_t TcvFileSystem::CreateNewFile(const std::string& Name) {
  if (FileExists(Name)) {
    SetLastError(ERROR_FILE_EXISTS);
    return -1;
  }
  return CreateFile(Name);
}

int32_t TcvFileSystem::WriteGatherAt(int32_t Handle, std::span<const std::span<const uint8_t>> Pieces,
                                     int64_t Position) {
  size_t total = 0;
  for (const std::span<const uint8_t>& piece : Pieces) total += piece.size();
  // WriteAt takes a 32-bit count, so a larger total is refused before a byte is joined or written.
  if (total > size_t(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // Kept for the thread's next write: flushes gather up to a megabyte each.
  thread_local std::vector<uint8_t> joined;
  // Empties the vector but keeps its memory for reuse.
  joined.clear();
  for (const std::span<const uint8_t>& piece : Pieces) joined.insert(joined.end(), piece.begin(), piece.end());
  return WriteAt(Handle, joined.data(), Position, int32_t(total));
}

bool TcvFileSystem::FoundAsNamed(const std::string&) { return false; }

bool TcvFileSystem::FileExists(const std::string& Name) {
  // Most names asked for exist as named: a search reads the whole folder.
  if (FoundAsNamed(Name)) return true;
  TcvFindFileRec rec;
  bool found;
  try {
    // The attributes are looked at only when an entry was found; a directory of that name counts
    // as no file.
    found = FindFirst(Name, 0, rec) && (rec.Attr & faDirectory) == 0;
  } catch (...) {  // undoes what it must whatever failed, and passes the failure on
    FindClose(rec);
    throw;
  }
  // The search is closed also when nothing was found, and once on either path.
  FindClose(rec);
  return found;
}
