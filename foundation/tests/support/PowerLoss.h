// A power loss, simulated: a log of the file operations a workload made,
// and the disk images a crash at each boundary of that log can leave.
//
// The model of the disk:
// - A file holds what its last sync (fdatasync, size included) made durable.
//   Each write since may be lost, page (4096 bytes) by page, in any subset
//   across files and within one; one write may be torn at a 512-byte
//   boundary.  The size on the disk grows only with the pages kept.
// - A truncate or extension since the last sync may be kept or lost.
// - A create, unlink or rename since the last sync of its folder may be
//   kept or lost, each on its own; a rename is atomic.
// - "Everything kept" is what a killed program leaves.
//
// Each crash point gets a bounded number of states: everything kept,
// everything lost, each pending operation lost alone, and random subsets
// with at most one torn write; a seed makes them repeat exactly, and each
// state's description names it for a failure message.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ContainerFiles.h"

using TDiskImage = std::map<std::string, std::vector<uint8_t>>;

struct TDiskOp {
  enum TKind : uint8_t { Create, Write, Truncate, Sync, Unlink, Rename, DirSync };
  TDiskOp(TKind Kind, std::string Name, int64_t Offset = 0, std::vector<uint8_t> Data = {}, std::string NewName = "")
      : Kind(Kind), Name(std::move(Name)), NewName(std::move(NewName)), Offset(Offset), Data(std::move(Data)) {}
  TKind Kind;
  // The file's path (DirSync: the folder's); Rename's target.
  std::string Name, NewName;
  // Write: the position; Truncate: the new size.
  int64_t Offset = 0;
  std::vector<uint8_t> Data;
};

// The folder part of Path ("." without one).
std::string DiskFolderOf(const std::string& Path);

// The operations, in the order they reached the system; safe between
// threads (a flush thread records too).
class TDiskLog {
public:
  void Add(TDiskOp Op);
  size_t Size();
  std::vector<TDiskOp> Ops();

private:
  std::mutex FLock;
  std::vector<TDiskOp> FOps;
};

// Records the compound file's calls into a log while it passes them on to
// the system.  Install with SetContainerFiles.  A file created or emptied
// by an open counts as a create (or a truncate to 0 when it existed).
// For the checks of crash states: each opens a throw-away image, so its
// syncs would cost time and prove nothing.
class TUnsyncedContainerFiles : public TcvContainerFiles {
public:
  bool Flush(TFileHandle) override { return true; }
  bool FlushDirOf(const std::string&) override { return true; }
};

class TRecordingContainerFiles : public TcvContainerFiles {
public:
  explicit TRecordingContainerFiles(TDiskLog& Log) : FLog(Log) {}
  TFileHandle Open(const std::string& Name, TFileAccess Access, TFileShare Share,
                   TFileDisposition Disposition) override;
  bool Close(TFileHandle Handle) override;
  int32_t WriteAt(TFileHandle Handle, const void* Buffer, int32_t Count, int64_t Position) override;
  bool SetEndOfFile(TFileHandle Handle, int64_t Size) override;
  bool Flush(TFileHandle Handle) override;
  bool FlushDirOf(const std::string& Name) override;
  bool Delete(const std::string& Name) override;

  // Called after each operation that changes the disk (not syncs) with its
  // number from 1; a killer test stops the program there.
  std::function<void(int32_t Change)> AfterChange;

private:
  std::string NameOf(TFileHandle Handle);
  void Changed();

  TDiskLog& FLog;
  std::mutex FLock;
  std::map<TFileHandle, std::string> FNames;
  int32_t FChanges = 0;
};

// The files of Folder (not its subfolders), by full path.
TDiskImage ReadDiskImage(const std::string& Folder);
// Makes Folder hold exactly Image's files of that folder.
void WriteDiskImage(const std::string& Folder, const TDiskImage& Image);

// The log and an image with the files of folder From named in folder To,
// so that crash states can be opened beside the workload's own files.
std::vector<TDiskOp> MovedOps(std::vector<TDiskOp> Ops, const std::string& From, const std::string& To);
TDiskImage MovedImage(const TDiskImage& Image, const std::string& From, const std::string& To);

// How many crash states a test tries.  A test names its full run: states
// per crash point at every Stride-th point.  The suite's run tries the same
// states at a spread of those points (SpreadPoints); KDB_CRASH_FULL=1 runs
// the full one.  The environment may also set KDB_CRASH_STATES (states per
// crash point), KDB_CRASH_STRIDE (every n-th crash point; a full run) or
// KDB_CRASH_SEED, as the longer runs of tools/crash_states.sh do.
struct TCrashBudget {
  int32_t StatesPerPoint;
  size_t Stride;
  uint64_t Seed;
  // Only the spread of the points, not every Stride-th.
  bool Spread = false;
};
TCrashBudget CrashBudget(int32_t StatesPerPoint, size_t Stride, uint64_t Seed);

// The crash points of a spread, Marks splitting Ops into phases: point 0,
// the end, the first and the last point after each kind of operation on
// each file, the first and the last point of each phase, and every 16th
// point: a crash after every kind of write, sync, truncate and name change
// on every file and at both ends of every phase stays tried.
std::vector<size_t> SpreadPoints(const std::vector<TDiskOp>& Ops, const std::vector<size_t>& Marks);

struct TCrashState {
  // The crash comes after this many operations of the log.
  size_t Point = 0;
  std::string Description;
  TDiskImage Image;
};

class TPowerLossModel {
public:
  // Base: the files as they were, all durable, when the log began.
  TPowerLossModel(TDiskImage Base, std::vector<TDiskOp> Ops, uint64_t Seed);

  size_t OpCount() const { return FOps.size(); }
  // Builds up to StatesPerPoint states for every crash point from 0 to the
  // end of the log that is a multiple of Stride, and hands each to Check;
  // stops early when Check answers false.  Returns the states built.
  int64_t ForEachState(int32_t StatesPerPoint, size_t Stride, const std::function<bool(const TCrashState&)>& Check);
  // The same for Budget: at the spread of the points with Marks as its
  // phases when Budget.Spread, else at every Budget.Stride-th.
  int64_t ForEachState(const TCrashBudget& Budget, const std::vector<size_t>& Marks,
                       const std::function<bool(const TCrashState&)>& Check);

private:
  struct TInode {
    std::vector<uint8_t> Durable;
    // Writes and truncates since its last sync (indexes into the log).
    std::vector<size_t> Pending;
  };
  struct TChoice;
  void Advance(size_t Op);
  TDiskImage Build(const TChoice& Choice) const;
  std::vector<TChoice> Choices(size_t Point, int32_t Count) const;
  int64_t ForEachChosenState(int32_t StatesPerPoint, const std::function<bool(size_t Point)>& Chosen,
                             const std::function<bool(const TCrashState&)>& Check);

  std::vector<TDiskOp> FOps;
  uint64_t FSeed;
  std::vector<TInode> FInodes;
  std::map<std::string, size_t> FDurableNames, FCurrentNames;
  // Creates, unlinks and renames since their folder's last sync.
  std::vector<size_t> FPendingNames;
  // The inode each operation touched (creates: the new one).
  std::vector<size_t> FOpInode;
};
