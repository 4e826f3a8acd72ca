/*
 * Passes file operations on to the operating system while numbering them, failing chosen ones and
 * keeping two records, a readable trace and a disk log. Handles are mapped to names when a file is
 * created or opened, so that later reads, writes and syncs can be matched and logged by name until
 * the close. Writes, and on request creations, cuts, renames and deletions, share one counter,
 * whose value the hook receives. The log takes an operation only once it succeeded, and before the
 * hook runs, so a hook sees a log that includes the current change.
 */
#include "engine/tests/support/TraceFileSystem.h"

#include <filesystem>

#include "foundation/Paths.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

std::string BareName(const std::string& Path) {
  const size_t slash = Path.find_last_of("/\\");
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

}  // namespace

// Ask only after Writes was raised: the count is then at least 1 and a FailOnlyWrite of 0 matches
// nothing. With FailFromWrite 3, writes 1 and 2 pass and 3 onwards fail.
bool TTraceFileSystem::Fails() const {
  return (FailFromWrite > 0 && Writes >= FailFromWrite) || Writes == FailOnlyWrite;
}

void TTraceFileSystem::Note(const std::string& What, const std::string& Name) {
  if (Tracing) Trace.push_back(What + " " + Name);
}

// Works on the text of the path alone, so it also serves for a file just deleted or renamed away.
std::string TTraceFileSystem::FullPath(const std::string& Name) const {
  return std::filesystem::absolute(MakePath(Name)).lexically_normal().string();
}

void TTraceFileSystem::CountCreate(int32_t Handle, const std::string& Name, bool Existed) {
  if (Handle < 0) return;
  FNames[Handle] = BareName(Name);
  FPaths[Handle] = FullPath(Name);
  Record(Existed ? TDiskOp(TDiskOp::Truncate, FPaths[Handle], 0) : TDiskOp(TDiskOp::Create, FPaths[Handle]));
  Note("create", BareName(Name));
  // The file exists by now, so a creation takes a number but cannot fail by it: if it is number 2,
  // FailOnlyWrite 2 fails nothing.
  if (!CountCreates) return;
  ++Writes;
  if (AfterWrite) AfterWrite(Writes);
}

void TTraceFileSystem::CountChange() {
  if (!CountRenamesAndDeletes) return;
  ++Writes;
  if (AfterWrite) AfterWrite(Writes);
}

int32_t TTraceFileSystem::CreateFile(const std::string& Name) {
  // Must be asked before the creation, after which the file exists in either case; only the log
  // needs the answer.
  const bool existed = Log && FileExists(Name);
  const int32_t handle = TcvOSFileSystem::CreateFile(Name);
  CountCreate(handle, Name, existed);
  return handle;
}

int32_t TTraceFileSystem::CreateNewFile(const std::string& Name) {
  const int32_t handle = TcvOSFileSystem::CreateNewFile(Name);
  CountCreate(handle, Name, false);
  return handle;
}

int32_t TTraceFileSystem::OpenFile(const std::string& Name, uint8_t Mode) {
  TFileAccess access;
  TFileShare share;
  if (!RefuseWritesTo.empty() && BareName(Name) == RefuseWritesTo && DecodeOpenMode(Mode, access, share) &&
      access != TFileAccess::Read) {
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  const int32_t handle = TcvOSFileSystem::OpenFile(Name, Mode);
  if (handle >= 0) {
    FNames[handle] = BareName(Name);
    FPaths[handle] = FullPath(Name);
  }
  return handle;
}

int32_t TTraceFileSystem::ReadAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) {
  if (!FailReadsOf.empty() && FNames[Handle] == FailReadsOf) {
    // With ReadsBeforeFailure 2, two reads pass and the third and later ones fail.
    if (ReadsBeforeFailure > 0) {
      --ReadsBeforeFailure;
    } else {
      SetLastError(ERROR_IO_DEVICE);
      return -1;
    }
  }
  return TcvOSFileSystem::ReadAt(Handle, Buffer, Position, Count);
}

void TTraceFileSystem::CloseFile(int32_t Handle) {
  ++Closes;
  FNames.erase(Handle);
  FPaths.erase(Handle);
  TcvOSFileSystem::CloseFile(Handle);
}

int32_t TTraceFileSystem::WriteAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) {
  // A failing write uses up its number too, but leaves no trace and runs no hook.
  ++Writes;
  if (Fails()) {
    SetLastError(ERROR_DISK_FULL);
    return -1;
  }
  const int32_t written = TcvOSFileSystem::WriteAt(Handle, Buffer, Position, Count);
  if (written > 0) {
    const auto* bytes = static_cast<const uint8_t*>(Buffer);
    // A short write is logged with just the bytes that were written.
    Record({TDiskOp::Write, FPaths[Handle], Position, std::vector<uint8_t>(bytes, bytes + written)});
  }
  Note("write", FNames[Handle]);
  if (AfterWrite) AfterWrite(Writes);
  return written;
}

void TTraceFileSystem::Truncate(int32_t Handle, int64_t Size) {
  // Growing a file or keeping its size is neither counted nor logged.
  if ((!CountTruncates && !Log) || Size >= GetSize(Handle)) return TcvOSFileSystem::Truncate(Handle, Size);
  // Counts before asking Fails; having no result to return, the failure is thrown.
  if (CountTruncates && (++Writes, Fails())) throw EInOutError("Cannot set end of file", ERROR_DISK_FULL);
  TcvOSFileSystem::Truncate(Handle, Size);
  Record({TDiskOp::Truncate, FPaths[Handle], Size});
  Note("truncate", FNames[Handle]);
  if (CountTruncates && AfterWrite) AfterWrite(Writes);
}

bool TTraceFileSystem::FlushFile(int32_t Handle) {
  Note("sync", FNames[Handle]);
  if (++Syncs == FailOnlySync) {
    SetLastError(ERROR_IO_DEVICE);
    return false;
  }
  // A skipped sync is counted and traced but not logged.
  if (SkipSyncs) return true;
  if (!TcvOSFileSystem::FlushFile(Handle)) return false;
  Record({TDiskOp::Sync, FPaths[Handle]});
  return true;
}

bool TTraceFileSystem::FlushDirOf(const std::string& Name) {
  Note("dirsync", BareName(Name));
  ++DirSyncs;
  // Syncs is raised first, so a folder sync failed by FailDirSyncs still takes a number.
  if (++Syncs == FailOnlySync || FailDirSyncs) {
    SetLastError(ERROR_IO_DEVICE);
    return false;
  }
  if (SkipSyncs) return true;
  if (!TcvOSFileSystem::FlushDirOf(Name)) return false;
  Record({TDiskOp::DirSync, DiskFolderOf(FullPath(Name))});
  return true;
}

bool TTraceFileSystem::DeleteFile(const std::string& Name) {
  Note("delete", BareName(Name));
  if (!TcvOSFileSystem::DeleteFile(Name)) return false;
  Record({TDiskOp::Unlink, FullPath(Name)});
  CountChange();
  return true;
}

bool TTraceFileSystem::RenameFile(const std::string& OldName, const std::string& NewName) {
  if (!FailRenameOf.empty() && BareName(OldName) == FailRenameOf) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  Note("rename", BareName(OldName));
  if (!TcvOSFileSystem::RenameFile(OldName, NewName)) return false;
  Record({TDiskOp::Rename, FullPath(OldName), 0, {}, FullPath(NewName)});
  CountChange();
  return true;
}
