#include "foundation/FileSystem.h"

#include "platform/os/Files.h"
#include "platform/os/SysError.h"

std::string TcvFileSystem::GetRootDir() { return "/"; }

void TcvFileSystem::Open() {}

void TcvFileSystem::Close() {}

bool TcvFileSystem::FlushFile(int32_t) { return true; }

bool TcvFileSystem::FlushDirOf(const std::string&) { return true; }

bool TcvFileSystem::ForceDirectories(const std::string&) { return true; }

void TcvFileSystem::SetLockableRange(int32_t, int64_t, int64_t) {}

int32_t TcvFileSystem::CreateNewFile(const std::string& Name) {
  if (FileExists(Name)) {
    SetLastError(ERROR_FILE_EXISTS);
    return -1;
  }
  return CreateFile(Name);
}

bool TcvFileSystem::FileExists(const std::string& Name) {
  TcvFindFileRec rec;
  bool found;
  try {
    found = FindFirst(Name, 0, rec) && (rec.Attr & faDirectory) == 0;
  } catch (...) {  // undoes what it must whatever failed, and passes the failure on
    FindClose(rec);
    throw;
  }
  FindClose(rec);
  return found;
}
