// The operating-system file calls of the compound file, behind one
// replaceable object, so that a test can record what reaches the disk (or
// stop a program at a chosen write) without changing a byte of it.  The
// default passes every call to platform/os/Files.h.  Range locks are not
// among them: they never change what the disk holds.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/Files.h"

class TcvContainerFiles {
public:
  virtual ~TcvContainerFiles() = default;
  virtual TFileHandle Open(const std::string& Name, TFileAccess Access, TFileShare Share,
                           TFileDisposition Disposition);
  virtual bool Close(TFileHandle Handle);
  virtual int32_t ReadAt(TFileHandle Handle, void* Buffer, int32_t Count, int64_t Position);
  virtual int32_t WriteAt(TFileHandle Handle, const void* Buffer, int32_t Count, int64_t Position);
  virtual bool GetFileSize(TFileHandle Handle, int64_t& Size);
  virtual bool SetEndOfFile(TFileHandle Handle, int64_t Size);
  // fdatasync.
  virtual bool Flush(TFileHandle Handle);
  // fsync of the folder holding Name.
  virtual bool FlushDirOf(const std::string& Name);
  virtual bool Delete(const std::string& Name);
  virtual bool Exists(const std::string& Name);
};

// The calls every compound file of the process uses from now on; nil puts
// back the operating system's.  Set while no container is open.
void SetContainerFiles(TcvContainerFiles* Files);
TcvContainerFiles& ContainerFiles();

// Closes the handle through ContainerFiles when it goes out of scope.
class TcvContainerHandle {
public:
  explicit TcvContainerHandle(TFileHandle Handle) : FHandle(Handle) {}
  ~TcvContainerHandle() { Close(); }
  void Close() {
    if (FHandle != InvalidFileHandle) ContainerFiles().Close(FHandle);
    FHandle = InvalidFileHandle;
  }
  TcvContainerHandle(const TcvContainerHandle&) = delete;
  TcvContainerHandle& operator=(const TcvContainerHandle&) = delete;
  TFileHandle Get() const { return FHandle; }
  bool IsValid() const { return FHandle != InvalidFileHandle; }

private:
  TFileHandle FHandle;
};
