#include "engine/tests/support/TraceFileSystem.h"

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

bool TTraceFileSystem::Fails() const {
  return (FailFromWrite > 0 && Writes >= FailFromWrite) || Writes == FailOnlyWrite;
}

void TTraceFileSystem::Note(const std::string& What, const std::string& Name) {
  if (Tracing) Trace.push_back(What + " " + Name);
}

void TTraceFileSystem::CountCreate(int32_t Handle, const std::string& Name) {
  if (Handle < 0) return;
  FNames[Handle] = BareName(Name);
  Note("create", BareName(Name));
  if (!CountCreates) return;
  ++Writes;
  if (AfterWrite) AfterWrite(Writes);
}

int32_t TTraceFileSystem::CreateFile(const std::string& Name) {
  const int32_t handle = TcvOSFileSystem::CreateFile(Name);
  CountCreate(handle, Name);
  return handle;
}

int32_t TTraceFileSystem::CreateNewFile(const std::string& Name) {
  const int32_t handle = TcvOSFileSystem::CreateNewFile(Name);
  CountCreate(handle, Name);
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
  if (handle >= 0) FNames[handle] = BareName(Name);
  return handle;
}

int32_t TTraceFileSystem::ReadAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) {
  if (!FailReadsOf.empty() && FNames[Handle] == FailReadsOf) {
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
  TcvOSFileSystem::CloseFile(Handle);
}

int32_t TTraceFileSystem::WriteAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) {
  ++Writes;
  if (Fails()) {
    SetLastError(ERROR_DISK_FULL);
    return -1;
  }
  const int32_t written = TcvOSFileSystem::WriteAt(Handle, Buffer, Position, Count);
  Note("write", FNames[Handle]);
  if (AfterWrite) AfterWrite(Writes);
  return written;
}

void TTraceFileSystem::Truncate(int32_t Handle, int64_t Size) {
  if (!CountTruncates || Size >= GetSize(Handle)) return TcvOSFileSystem::Truncate(Handle, Size);
  ++Writes;
  if (Fails()) throw EInOutError("Cannot set end of file", ERROR_DISK_FULL);
  TcvOSFileSystem::Truncate(Handle, Size);
  Note("truncate", FNames[Handle]);
  if (AfterWrite) AfterWrite(Writes);
}

bool TTraceFileSystem::FlushFile(int32_t Handle) {
  Note("sync", FNames[Handle]);
  if (++Syncs == FailOnlySync) {
    SetLastError(ERROR_IO_DEVICE);
    return false;
  }
  return SkipSyncs || TcvOSFileSystem::FlushFile(Handle);
}

bool TTraceFileSystem::FlushDirOf(const std::string& Name) {
  Note("dirsync", BareName(Name));
  ++DirSyncs;
  if (++Syncs == FailOnlySync || FailDirSyncs) {
    SetLastError(ERROR_IO_DEVICE);
    return false;
  }
  return SkipSyncs || TcvOSFileSystem::FlushDirOf(Name);
}

bool TTraceFileSystem::DeleteFile(const std::string& Name) {
  Note("delete", BareName(Name));
  return TcvOSFileSystem::DeleteFile(Name);
}

bool TTraceFileSystem::RenameFile(const std::string& OldName, const std::string& NewName) {
  if (!FailRenameOf.empty() && BareName(OldName) == FailRenameOf) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  Note("rename", BareName(OldName));
  return TcvOSFileSystem::RenameFile(OldName, NewName);
}
