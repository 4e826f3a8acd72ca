/*
 * Forwards the container layer's file calls to the Sys functions and keeps the process-wide
 * pointer that decides which object receives them. ContainerFiles() looks at that pointer on each
 * call, so a replacement counts from the next lookup on, while a reference fetched earlier still
 * leads to the former object.
 */
#include "foundation/ContainerFiles.h"

#include <atomic>

#include "foundation/OSFileSystem.h"

namespace {

// Not owned: nothing here deletes the object, so it must outlive its time as the installed one.
std::atomic<TcvContainerFiles*> Installed{nullptr};

}  // namespace

TFileHandle TcvContainerFiles::Open(const std::string& Name, TFileAccess Access, TFileShare Share,
                                    TFileDisposition Disposition) {
  return SysOpenFile(Name, Access, Share, Disposition);
}

bool TcvContainerFiles::Close(TFileHandle Handle) { return SysCloseFile(Handle); }

int32_t TcvContainerFiles::ReadAt(TFileHandle Handle, void* Buffer, int32_t Count, int64_t Position) {
  return SysReadAt(Handle, Buffer, Count, Position);
}

int32_t TcvContainerFiles::WriteAt(TFileHandle Handle, const void* Buffer, int32_t Count, int64_t Position) {
  return SysWriteAt(Handle, Buffer, Count, Position);
}

bool TcvContainerFiles::GetFileSize(TFileHandle Handle, int64_t& Size) { return SysGetFileSize(Handle, Size); }

bool TcvContainerFiles::SetEndOfFile(TFileHandle Handle, int64_t Size) { return SysSetEndOfFile(Handle, Size); }

bool TcvContainerFiles::Flush(TFileHandle Handle) { return SysFlushFile(Handle); }

bool TcvContainerFiles::FlushDirOf(const std::string& Name) { return TcvOSFileSystem().FlushDirOf(Name); }

bool TcvContainerFiles::Delete(const std::string& Name) { return SysDeleteFile(Name); }

bool TcvContainerFiles::Exists(const std::string& Name) { return SysFileExists(Name); }

void SetContainerFiles(TcvContainerFiles* Files) { Installed = Files; }

TcvContainerFiles& ContainerFiles() {
  static TcvContainerFiles system;
  // Read once into a local, so the test and the dereference see the same pointer even if another
  // thread calls SetContainerFiles in between.
  TcvContainerFiles* files = Installed;
  return files ? *files : system;
}
