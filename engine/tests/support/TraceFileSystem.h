// A file system of operating-system files for the stored-table tests: it
// counts and, on request, traces what reaches the files (writes, syncs,
// folder syncs, deletes, renames), runs a hook after every write, and fails
// renames, reads, writes or syncs on request; and records every change that
// reaches the disk, and every sync, for the power-loss model.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/OSFileSystem.h"
#include "foundation/tests/support/PowerLoss.h"

class TTraceFileSystem : public TcvOSFileSystem {
public:
  int32_t CreateFile(const std::string& Name) override;
  int32_t CreateNewFile(const std::string& Name) override;
  int32_t OpenFile(const std::string& Name, uint8_t Mode) override;
  int32_t ReadAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) override;
  // Through ReadAt: a read of held bytes counts and fails as any read.
  int32_t ReadHeldAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) override {
    return TcvFileSystem::ReadHeldAt(Handle, Buffer, Position, Count);
  }
  void CloseFile(int32_t Handle) override;
  int32_t WriteAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) override;
  // Through WriteAt: a write of held bytes counts and fails as any write.
  int32_t WriteHeldAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) override {
    return TcvFileSystem::WriteHeldAt(Handle, Buffer, Position, Count);
  }
  // Through WriteAt: a gathered write counts, fails and is cut as one.
  int32_t WriteGatherAt(int32_t Handle, std::span<const std::span<const uint8_t>> Pieces, int64_t Position) override {
    return TcvFileSystem::WriteGatherAt(Handle, Pieces, Position);
  }
  bool FlushFile(int32_t Handle) override;
  bool FlushDirOf(const std::string& Name) override;
  bool DeleteFile(const std::string& Name) override;
  // Through CloseFile and DeleteFile: both are counted, traced and logged.
  bool CloseAndDeleteFile(int32_t Handle, const std::string& Name) override {
    return TcvFileSystem::CloseAndDeleteFile(Handle, Name);
  }
  bool RenameFile(const std::string& OldName, const std::string& NewName) override;
  void Truncate(int32_t Handle, int64_t Size) override;

  // Writes so far; the hook runs after each with its number (from 1).
  int32_t Writes = 0;
  std::function<void(int32_t Write)> AfterWrite;
  // The write with this number (from 1) and every later one fail; 0 never.
  int32_t FailFromWrite = 0;
  // Only the write with this number fails; 0 none: an error met once.
  int32_t FailOnlyWrite = 0;
  // Syncs so far, of files and folders; the one with the number
  // FailOnlySync (from 1) fails.
  int32_t Syncs = 0;
  int32_t FailOnlySync = 0;
  // Folder syncs so far; while FailDirSyncs is set each of them fails.
  int32_t DirSyncs = 0;
  bool FailDirSyncs = false;
  // While set, a change of a file's length counts as a write: it is
  // numbered, runs the hook and fails with the writes.
  bool CountTruncates = false;
  // While set, the creation (or emptying) of a file counts as a write too,
  // once it is done.
  bool CountCreates = false;
  // While set, a rename and a deletion count as a write too, once done.
  bool CountRenamesAndDeletes = false;
  // Opens for writing of the file of this name (without folder) are
  // refused with access denied, as for a read-only file.
  std::string RefuseWritesTo;
  // Renames of a file whose name (without folder) is this fail.
  std::string FailRenameOf;
  // Reads of the file of this name (without folder) fail, once the next
  // ReadsBeforeFailure of them have gone through.
  std::string FailReadsOf;
  int32_t ReadsBeforeFailure = 0;
  // While Tracing: "create", "write", "sync", "delete" and "rename" with the file
  // name, "dirsync" with the name whose folder was synced.
  bool Tracing = false;
  std::vector<std::string> Trace;
  int32_t Closes = 0;
  // FlushFile and FlushDirOf answer True without waiting for the disk: a
  // killed program leaves its writes with the system anyway.
  bool SkipSyncs = false;
  // While set, every creation, write, change of length, sync, deletion,
  // rename and folder sync that took place is added to it under the file's
  // full path, for TPowerLossModel; a file created or emptied by
  // CreateFile counts as a create (or a truncate to 0 when it existed).
  TDiskLog* Log = nullptr;

private:
  // True when the write just counted is to fail.
  bool Fails() const;
  void Note(const std::string& What, const std::string& Name);
  // Counts a creation that succeeded, when creations count.
  void CountCreate(int32_t Handle, const std::string& Name, bool Existed);
  // Counts a rename or deletion done, when they count.
  void CountChange();
  void Record(TDiskOp Op) {
    if (Log) Log->Add(std::move(Op));
  }
  // The full path of Name, as the log names it.
  std::string FullPath(const std::string& Name) const;

  std::map<int32_t, std::string> FNames;
  std::map<int32_t, std::string> FPaths;
};
