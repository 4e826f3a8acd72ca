// A file system for page-cache tests: operating-system files below a
// folder, counting the creations, reads, writes, truncations and syncs that
// reach them, and failing reads or writes on request.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/OSFileSystem.h"

class TCountingFileSystem : public TcvOSFileSystem {
public:
  explicit TCountingFileSystem(const std::string& RootDir) { SetRootDir(RootDir); }

  int32_t CreateFile(const std::string& Name) override;
  int32_t CreateNewFile(const std::string& Name) override;
  int32_t ReadAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) override;
  // Through ReadAt: a read of held bytes counts and fails as any read.
  int32_t ReadHeldAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) override {
    return TcvFileSystem::ReadHeldAt(Handle, Buffer, Position, Count);
  }
  int32_t WriteAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) override;
  // Through WriteAt: a write of held bytes counts and fails as any write.
  int32_t WriteHeldAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) override {
    return TcvFileSystem::WriteHeldAt(Handle, Buffer, Position, Count);
  }
  // Through WriteAt: a gathered write counts, fails and is cut as one.
  int32_t WriteGatherAt(int32_t Handle, std::span<const std::span<const uint8_t>> Pieces, int64_t Position) override {
    return TcvFileSystem::WriteGatherAt(Handle, Pieces, Position);
  }
  void Truncate(int32_t Handle, int64_t Size) override;
  bool FlushFile(int32_t Handle) override;
  bool FlushDirOf(const std::string& Name) override;
  void Close() override { ++Closes; }

  // Files created (or emptied) by CreateFile or CreateNewFile, and folder
  // syncs.
  int32_t Creates = 0;
  int32_t DirSyncs = 0;

  int32_t Reads = 0;
  int32_t Writes = 0;
  int32_t Truncates = 0;
  int32_t Closes = 0;
  int32_t Syncs = 0;
  // FlushFile fails (False, last error 5) while set.
  bool FailSyncs = false;
  // Reads fail (-1, last error 5) while set.
  bool FailReads = false;
  // The write with this number (counted from 1) and every later one fail
  // (-1); 0 never.
  int32_t FailFromWrite = 0;
  // Failing writes store all but the last byte and report that count
  // instead of -1.
  bool ShortWrites = false;
};

// Makes (or replaces) the file Name with Bytes, as another program would:
// sharing it with every open handle.
void WriteTestFile(const std::string& Name, const std::string& Bytes);
// The whole content of the file Name.
std::string ReadTestFile(const std::string& Name);
