/*
 * Counts file operations and passes them on to the operating-system file system, or fails them as
 * its public fields demand. The counters rise before a failure is decided, so failed reads, writes
 * and syncs are counted too. Two helpers outside the class write and read whole files directly,
 * without touching the counters.
 */
#include "storage/tests/support/CountingFileSystem.h"

#include <gtest/gtest.h>

#include "platform/os/Files.h"
#include "platform/os/SysError.h"

int32_t TCountingFileSystem::CreateFile(const std::string& Name) {
  ++Creates;
  return TcvOSFileSystem::CreateFile(Name);
}

int32_t TCountingFileSystem::CreateNewFile(const std::string& Name) {
  const int32_t handle = TcvOSFileSystem::CreateNewFile(Name);
  // Counted on success only, unlike CreateFile, which counts the attempt.
  if (handle >= 0) ++Creates;
  return handle;
}

int32_t TCountingFileSystem::ReadAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) {
  ++Reads;
  if (FailReads) {
    SysSetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  return TcvOSFileSystem::ReadAt(Handle, Buffer, Position, Count);
}

int32_t TCountingFileSystem::WriteAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) {
  ++Writes;
  // Writes already includes this call: with FailFromWrite 3, two writes pass and the third fails.
  if (FailFromWrite > 0 && Writes >= FailFromWrite) {
    SysSetLastError(ERROR_DISK_FULL);
    if (!ShortWrites || Count < 1) return -1;
    // Really stores the shortened piece, so the file ends up partly written; a write of one byte
    // stores nothing.
    return TcvOSFileSystem::WriteAt(Handle, Buffer, Position, Count - 1);
  }
  return TcvOSFileSystem::WriteAt(Handle, Buffer, Position, Count);
}

void TCountingFileSystem::Truncate(int32_t Handle, int64_t Size) {
  ++Truncates;
  TcvOSFileSystem::Truncate(Handle, Size);
}

bool TCountingFileSystem::FlushFile(int32_t Handle) {
  ++Syncs;
  if (!FailSyncs) return TcvOSFileSystem::FlushFile(Handle);
  SysSetLastError(ERROR_ACCESS_DENIED);
  return false;
}

bool TCountingFileSystem::FlushDirOf(const std::string& Name) {
  ++DirSyncs;
  return TcvOSFileSystem::FlushDirOf(Name);
}

void WriteTestFile(const std::string& Name, const std::string& Bytes) {
  TFileHandleOwner file(SysOpenFile(Name, TFileAccess::Write, TFileShare::DenyNone, TFileDisposition::CreateAlways));
  ASSERT_TRUE(file.IsValid()) << Name;
  // An empty file is complete once created.
  if (!Bytes.empty()) {
    ASSERT_EQ(SysWriteAt(file.Get(), Bytes.data(), int32_t(Bytes.size()), 0), int32_t(Bytes.size()));
  }
}

std::string ReadTestFile(const std::string& Name) {
  TFileHandleOwner file(SysOpenFile(Name, TFileAccess::Read, TFileShare::DenyNone, TFileDisposition::OpenExisting));
  EXPECT_TRUE(file.IsValid()) << Name;
  int64_t size = 0;
  // EXPECT_TRUE does not end the function, so an unopened file has to be caught here; the result
  // is then an empty string.
  if (!file.IsValid() || !SysGetFileSize(file.Get(), size)) return {};
  std::string bytes(size_t(size), '\0');
  if (size > 0) {
    EXPECT_EQ(SysReadAt(file.Get(), bytes.data(), int32_t(size), 0), int32_t(size));
  }
  return bytes;
}
