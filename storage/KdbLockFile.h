// The lock file and the record-move log of a shared table: how the sessions
// of every program that opens one table take its read, write, exclusive and
// record locks, find the slots of programs that died, notice each other's
// changes and learn which records a delete renumbered.  KdbLockFile.cpp
// opens with the protocol.
//
// Both files are operating-system files beside the table (also for a
// single-file database): the protocol rests on byte-range locks that the
// operating system drops when a program dies, which the files inside a
// compound file do not have.  Hence the file system is TcvOSFileSystem.
//
// Every operation raises EKdbEngine: 185 for a damaged or foreign lock file,
// 109 for slots that hold read and write locks at once, 3 when the file
// cannot be created, and the stream's error number (2 read, 3 write) when a
// transfer fails.  One object serves one session and one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KdbStream.h"
#include "foundation/OSFileSystem.h"
#include "platform/classlib/SysUtils.h"
#include "storage/InvariantReport.h"

constexpr int32_t KdbLockFileMagic = int32_t(0x834BCF55);
constexpr int16_t KdbLockFileVersion = 5;
constexpr int32_t KdbLockHeaderSize = 26;
constexpr int32_t KdbLockSlotSize = 56;
// Slot updates write the bytes before the liveness byte only.
constexpr int32_t KdbLockSlotDataSize = 55;
constexpr int32_t KdbLockConnectionNameLength = 40;
// Bytes 0 to 3: the header lock every decision is taken under.
constexpr int32_t KdbLockHeaderLockBytes = 4;

// Header fields.
constexpr int32_t KdbLockMagicOffset = 0;
constexpr int32_t KdbLockVersionOffset = 4;
constexpr int32_t KdbLockChangeCounterOffset = 6;
constexpr int32_t KdbLockIndexCountOffset = 14;
constexpr int32_t KdbLockTableLockOffset = 16;
constexpr int32_t KdbLockWaitingOffset = 18;
constexpr int32_t KdbLockUpgradingOffset = 20;
constexpr int32_t KdbLockSlotCountOffset = 22;
constexpr int32_t KdbLockOpenSessionsOffset = 24;

// Slot fields.
constexpr int32_t KdbSlotSessionIdOffset = 0;
constexpr int32_t KdbSlotSecondIdOffset = 4;
constexpr int32_t KdbSlotNameOffset = 8;
constexpr int32_t KdbSlotLockHeldOffset = 49;
constexpr int32_t KdbSlotLockWantedOffset = 50;
constexpr int32_t KdbSlotRecordOffset = 51;
constexpr int32_t KdbSlotLivenessOffset = 55;

// Lock states of a session on the table.
constexpr uint8_t KdbLockNone = 0;
constexpr uint8_t KdbLockRead = 1;
constexpr uint8_t KdbLockWrite = 2;

// The pause between tries, and the tries of a waiting table lock (20 s).
constexpr uint32_t KdbLockPause = 5;
constexpr int32_t KdbTableLockTries = 20000 / int32_t(KdbLockPause);

// The byte offset of slot Slot.
constexpr int64_t KdbLockSlotOffset(int32_t Slot) { return KdbLockHeaderSize + int64_t(KdbLockSlotSize) * Slot; }

// The lock state of a shared table as the engine call interface returns it.
struct TKdbLockInfoEntry {
  std::string ConnectionName;  // single-byte, at most 255 characters kept
  int32_t SessionId = 0;
  bool InUse = false;
  int32_t Lock = 0;  // 1 read, -1 write, 0 none
  int32_t LockedRecord = 0;
};

struct TKdbLockInfo {
  static constexpr int32_t MaxEntries = 1000;
  static constexpr int32_t EntrySize = 276;
  static constexpr int32_t EntriesOffset = 28;
  static constexpr int32_t Size = EntriesOffset + EntrySize * MaxEntries;

  int32_t SlotCount = 0;
  int32_t OpenSessions = 0;
  int32_t TableLock = 0;
  int32_t Waiting = 0;
  int32_t Upgrading = 0;
  int32_t ChangeCounter = 0;  // the low 32 bits
  std::vector<TKdbLockInfoEntry> Entries;  // at most MaxEntries

  // The record's bytes: Size bytes, entries past Entries zero.
  std::vector<uint8_t> ToBytes() const;
};

// Called when a scan found and cleared the slot of a dead session: the
// stored table rolls back the journal a dead writer left.
using TKdbDeadSessionEvent = std::function<void()>;

class TKdbLockFile : public TObject {
public:
  // FileSystem is not owned and must outlive the object.
  explicit TKdbLockFile(TcvOSFileSystem& FileSystem);
  // Closes the files when still open, swallowing what Close raises.
  ~TKdbLockFile() override;
  TKdbLockFile(const TKdbLockFile&) = delete;
  TKdbLockFile& operator=(const TKdbLockFile&) = delete;

  // What Open writes into the slot.
  void SetSessionId(int32_t Value) { FSessionId = Value; }
  void SetSecondId(int32_t Value) { FSecondId = Value; }
  void SetConnectionName(const std::string& Value) { FConnectionName = Value; }
  void SetOnDeadSession(TKdbDeadSessionEvent Handler) { FOnDeadSession = std::move(Handler); }

  // Opens (creating when missing) BaseName + ".net" / ".rnt" and the move
  // log BaseName + ".mov" / ".rmv", and takes a slot.  With KeepHeaderLock
  // it returns holding the header lock taken for the slot, so that nothing
  // changes between the scan for dead sessions and what the caller decides
  // next; the caller ends it with UnlockHeader.
  void Open(const std::string& BaseName, bool RelationTable, bool KeepHeaderLock = false);
  // Gives up the slot; the last session deletes both files.  The files are
  // closed on every path.
  void Close();
  bool IsOpen() const { return FStream && FStream->IsOpen(); }

  // The nested header lock: the first call waits for bytes 0 to 3 without
  // limit and reads the header and the own slot.
  void LockHeader();
  void UnlockHeader();

  // True when the table lock Wanted (1 read, 2 write) is held; from
  // Current 1 a write lock is an upgrade.  Waits up to 4000 pauses unless
  // NoWait.
  bool LockTable(uint8_t Current, uint8_t Wanted, bool NoWait);
  // Gives up the lock Current for New (0, or 1 from a write lock); giving up
  // a write lock raises the change counter.
  void DowngradeLock(uint8_t Current, uint8_t New);
  uint8_t LockState() const { return FLockState; }

  // True when no other session has Record locked (Record >= 1); this
  // session's locked record then becomes Record, unless Keep is false (a
  // lock taken and given up at once, which changes nothing in the file).
  bool LockRecord(int32_t Record, bool Keep = true);
  void UnlockRecord();
  // The record this session has locked, 0 none; reread from the file, since
  // another session may have moved it.
  int32_t GetLockedRecord();
  // Every session's record lock on Old moves to New.
  void ReplaceLockedRecord(int32_t Old, int32_t New);

  // True when this is the only open session; the header lock is then kept
  // until UnlockExclusive, which holds off every other session.
  bool LockExclusive();
  void UnlockExclusive();

  // True when the header's change counter is above the one this session saw.
  bool IsChanged();
  // The header's values as last read.
  int64_t GetChangeCounter() const;
  int16_t GetIndexCount() const;
  // True when the header counts a session waiting for a table lock (a
  // waiter counts itself before its first pause).
  bool HasWaitingSessions() const;
  void SetIndexCount(int16_t Count);
  int32_t GetReservedValue() const { return 0; }
  // The change counter this session has caught up with; the table sets it
  // when it has absorbed the changes of other sessions.
  int64_t GetSeenChangeCounter() const { return FSeenChangeCounter; }
  void SetSeenChangeCounter(int64_t Value) { FSeenChangeCounter = Value; }

  // True when a live session other than this one holds the table's write
  // lock: a journal of the table then belongs to its running transaction.
  // Changes nothing in the file.
  bool HasLiveWriter();

  // Appends the move of record Old to number New.
  void LogRecordMove(int32_t Old, int32_t New);
  // The next move logged by another session since this one last read;
  // False at the end of the log.
  bool ReadRecordMove(int32_t& Old, int32_t& New);

  void GetUserList(TKdbLockInfo& Info);

  // Clears the slots of dead sessions and brings the header's counts in
  // line with the live slots; True when a dead session was found.  A dead
  // session that held the write lock raises the change counter.
  bool Rescan();

  // A line "I<n>: what" per invariant (KdbLockFile.cpp) the files break; empty when they keep all or closed.
  // Reads under the header lock (taken for the look unless held) and
  // changes nothing; a read that fails is reported, not raised.  For tests,
  // where no session is inside a change.
  TKdbInvariantReport CheckInvariants();

  const std::string& FileName() const { return FFileName; }
  const std::string& MoveLogName() const { return FMoveLogName; }
  int32_t SlotNumber() const { return FSlotNumber; }

private:
  class THeaderGuard;

  // Opens the stream on a lock file with a usable header and returns with
  // the header lock held once.
  void OpenLockStream();
  void TakeSlot();
  void OpenMoveLog();
  // False while another handle holds the header lock.
  bool TryHeaderLock();
  void ReadHeader();
  // Raises 185 when the header as read cannot be this file's.
  void CheckHeader();
  // The header and, when this session has one, its own slot.
  void ReadHeaderAndOwnSlot();
  void WriteHeader();
  void ReadOwnSlot();
  // Raises 185 when the own slot as read is not this session's.
  void CheckOwnSlot();
  void WriteOwnSlot();
  // The 55 data bytes of slot Slot.
  void ReadSlot(int32_t Slot, uint8_t* Data);
  void WriteSlot(int32_t Slot, const uint8_t* Data);
  // Reads slot Slot (the own one from memory); False for a free slot and
  // for a damaged one of a dead session, which the next scan clears.
  // Raises 185 for a damaged slot of a live session.
  bool ReadUsedSlot(int32_t Slot, uint8_t* Data);
  // The slots the header counts that the file holds whole.
  int32_t WholeSlotCount();
  // True for the own slot, and when another handle holds Slot's liveness
  // byte.
  bool IsSlotAlive(int32_t Slot);
  // Raises 185 when the slot's fields cannot be a session's.
  void CheckSlot(const uint8_t* Data);
  // The parts of CheckInvariants: the file's header and slots, this
  // session's own slot (Own its data bytes, nil when unread), the move log.
  void InspectFile(TKdbInvariantReport& Report);
  void InspectOwnSlot(TKdbInvariantReport& Report, int32_t SlotCount, const uint8_t* Own);
  void InspectMoveLog(TKdbInvariantReport& Report);
  bool TryTableLock(uint8_t Current, uint8_t Wanted);
  // Marks the own slot waiting for Wanted and moves the header's waiting
  // (and upgrading) counts by Step.
  void SetWanted(uint8_t Wanted, int16_t Step, bool Upgrade);
  bool RecordLockedByOther(int32_t Record);
  void Pause();
  [[noreturn]] void RaiseDamaged();
  [[noreturn]] void RaiseStreamError(const TKdbStream& Stream, const std::string& Name);
  void Check(const TKdbStream& Stream, int32_t Result, const std::string& Name);
  int64_t SizeOf(TcvFileSystemStream& Stream, const std::string& Name);

  int16_t HeaderInt16(int32_t Offset) const;
  void SetHeaderInt16(int32_t Offset, int16_t Value);

  TcvOSFileSystem* FFileSystem;
  int32_t FSessionId = 0;
  int32_t FSecondId = 0;
  std::string FConnectionName;
  std::unique_ptr<TcvFileSystemStream> FStream;
  std::unique_ptr<TcvFileSystemStream> FMoveLog;
  int64_t FSeenChangeCounter = 0;
  uint8_t FHeader[KdbLockHeaderSize] = {};
  uint8_t FLockState = KdbLockNone;
  int32_t FSlotNumber = -1;
  uint8_t FSlot[KdbLockSlotSize] = {};
  int64_t FMoveLogOffset = 0;
  // Where this session's last append ended the move log, while it has held
  // the write lock since; -1 unknown.
  int64_t FMoveLogEnd = -1;
  int16_t FHeaderDepth = 0;
  // FHeader and FSlot hold sound bytes of this session (read and checked,
  // or changed by it within the layout's bounds): the header turn's read
  // that finds them unchanged skips the checks.
  bool FHeldSound = false;
  TKdbDeadSessionEvent FOnDeadSession;
  std::string FFileName;
  std::string FMoveLogName;
};
