// The lock file protocol
// ======================
//
// Every program that opens a shared table, and every session inside one
// program, coordinates through the table's lock file.  Each session holds
// its own TKdbLockFile with its own handle; byte-range locks belong to a
// handle, so two sessions of one process exclude each other exactly as two
// programs do.
//
// Layout (little-endian)
//   header, 26 bytes: magic 0x834BCF55 (int32), version 5 (int16), change
//     counter (int64), index-list count, table lock (n > 0 readers, -1 one
//     writer, 0 free), sessions waiting, sessions waiting to upgrade, slot
//     count, open sessions (int16 each).
//   slot i at 26 + 56 x i: session id and second id (int32; both 0: a free
//     slot), connection name (length byte and 40 characters), lock held and
//     lock wanted (bytes: 0, 1 read, 2 write), locked record (int32, 0
//     none), liveness byte.
//   record-move log: 8-byte entries (new number, old number) appended at
//     the end; no header.
//
// The header lock.  Every decision is taken under an exclusive lock on
// bytes 0 to 3.  Its holder reads the header and its own slot, decides and
// writes back what changed before it lets go; nobody reads or writes the
// header or a slot without it (the move log excepted: its entries are read
// without it, appended under it).  The lock nests within one object, and
// waiting loops let go of it during every pause so that others can move.
// A loop that runs inside an outer hold of the header lock does not wait:
// nobody could change anything meanwhile.
//
// Liveness.  A session holds an exclusive lock on the last byte of its slot
// for as long as it is connected.  The operating system drops the lock when
// the program ends or dies, so a slot in use whose liveness byte can be read
// belongs to a dead session.  Slot writes never touch that byte, and
// reading a slot reads its first 55 bytes only, since reading a byte that
// another handle holds fails.
//
// Scan (Rescan).  Whoever scans clears the slots of dead sessions and counts
// the live ones into the header (I4): open sessions, readers or the writer,
// waiting and upgrading sessions.  A dead session may have been writing a
// journal: the owner's dead-session handler runs after the scan.
//
// Table lock.  A read lock is granted while nobody writes, a write lock
// while nobody reads or writes, an upgrade while this session is the only
// reader.  A waiting session marks what it wants in its slot and counts
// itself waiting in the header, then tries again after every pause, up to
// 4000 times (20 s), and finally scans for dead sessions and tries once more.
// Giving up a write lock raises the change counter (I5): every other session
// then sees IsChanged and rereads what it caches.  A scan that clears the slot of
// a writer that died raises it too, since the dead writer never gave its
// lock up and may have written and committed.
//
// Record locks.  A session locks one record by writing its number into its
// slot, when no other slot names it.  A delete that moves the last record
// into the gap moves every session's record lock with it and logs the move,
// so that the other sessions renumber their own references; a session
// alone with the table logs nothing, as a session reads only the moves
// logged after its opening.  Only a delete
// appends to the move log, and only under the write lock: a writer knows
// the log's end from its own last append for as long as it keeps the lock
// (I6).
//
// Exclusive use.  LockExclusive keeps the header lock while this is the only
// open session; every other session then waits at its next operation.
//
// Opening and closing.  The file is created exclusively (two programs that
// find it missing at once do not empty each other's file) and empty; the
// first opener that holds the header lock of an empty file writes the
// header.  The last session to leave deletes the move log under the header
// lock and the lock file after closing it, with the file layer's guarded
// delete, which fails while any other handle holds the file open: an opener
// that got its handle first keeps the file.  An opener checks, once it holds
// the header lock, that its handle still names the file at that path, and
// opens again otherwise.
//
// Invariants (under the header lock; CheckInvariants verifies them, and a
// check that keeps one cites its number)
// I1 Header.  The header holds the magic and version 5, and none of its
//    counts is negative; the table lock is not below -1.
// I2 Slots.  The file holds every slot the header counts whole.  A slot is
//    free (both ids 0) or holds lock states of 0 to 2, a record not below
//    0 and a name of at most 40 characters.
// I3 Own slot.  The slot of a live session holds its ids; its liveness
//    byte is locked.  A session's own slot lies below the slot count, its
//    ids are its own, and it holds the table lock the session holds.
// I4 Counts.  After a scan the header's counts equal those of the live
//    slots: the table lock is the number of slots holding 1, or -1 for the
//    one slot holding 2; never both (109).  Between scans every change
//    keeps them equal to those of the slots in use, live or dead and not
//    yet cleared; open sessions, waiting (any lock wanted) and upgrading
//    (1 held, 2 wanted) are counted alike.  Only a program that dies inside
//    a change leaves them wrong, until the next scan.
// I5 Change counter.  It never goes back: no session has seen more
//    changes than the header counts.
// I6 Move log.  Each session's read offset in the move log is a multiple
//    of 8 and lies within the log; while a writer knows the log's end from
//    its own last append, the log ends there.
// What the file holds is checked whenever it is read: magic, version and
// counts of the header (I1), the own slot (I3), the fields of every live
// slot (I2).  A file that breaks them is refused with 185.
#include "storage/KdbLockFile.h"

#include <algorithm>
#include <cstring>

#include "foundation/KdbError.h"
#include "foundation/Memory.h"
#include "foundation/OSFileCalls.h"
#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"
#include "platform/os/FileNames.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

// Reading and writing, sharing everything with every other session.
constexpr uint8_t kReadWriteDenyNone = 0x42;
// Reading only, sharing everything.
constexpr uint8_t kReadDenyNone = 0x40;
// Tries of an open that keeps finding the file gone or replaced.
constexpr int32_t kOpenAttempts = 100;
constexpr uint8_t kLivenessTaken = 255;
constexpr int32_t kMoveEntrySize = 8;

int64_t LivenessOffset(int32_t Slot) { return KdbLockSlotOffset(Slot) + KdbSlotLivenessOffset; }

bool IsFreeSlot(const uint8_t* Data) {
  return TcvMemory::ReadInt32(Data, KdbSlotSessionIdOffset) == 0 &&
         TcvMemory::ReadInt32(Data, KdbSlotSecondIdOffset) == 0;
}

uint8_t LockHeld(const uint8_t* Data) { return Data[KdbSlotLockHeldOffset]; }
uint8_t LockWanted(const uint8_t* Data) { return Data[KdbSlotLockWantedOffset]; }
int32_t LockedRecord(const uint8_t* Data) { return TcvMemory::ReadInt32(Data, KdbSlotRecordOffset); }

int16_t Int16At(const uint8_t* Bytes, int32_t Offset) { return TcvMemory::ReadInt16(Bytes, size_t(Offset)); }

// Keeps I1.
bool IsSoundHeader(const uint8_t* Header) {
  return TcvMemory::ReadInt32(Header, KdbLockMagicOffset) == KdbLockFileMagic &&
         Int16At(Header, KdbLockVersionOffset) == KdbLockFileVersion && Int16At(Header, KdbLockIndexCountOffset) >= 0 &&
         Int16At(Header, KdbLockTableLockOffset) >= -1 && Int16At(Header, KdbLockWaitingOffset) >= 0 &&
         Int16At(Header, KdbLockUpgradingOffset) >= 0 && Int16At(Header, KdbLockSlotCountOffset) >= 0 &&
         Int16At(Header, KdbLockOpenSessionsOffset) >= 0;
}

// Keeps I2.
bool IsSoundSlot(const uint8_t* Data) {
  return LockHeld(Data) <= KdbLockWrite && LockWanted(Data) <= KdbLockWrite && LockedRecord(Data) >= 0 &&
         Data[KdbSlotNameOffset] <= KdbLockConnectionNameLength;
}

// Creates the file Name (at Path) empty unless it exists; false with the
// last error when it can do neither.  Another program may create it between
// the look and the creation: the creation is exclusive, so it never empties
// that program's file.
bool CreateIfMissing(TcvOSFileSystem& FileSystem, const std::string& Name, const std::string& Path) {
  if (FileSystem.FileExists(Name)) return true;
  std::string dir, name;
  SplitFilePath(Path, dir, name);
  if (!dir.empty()) ForceDirs(dir);
  TFileHandle created = SysOpenFile(Path, TFileAccess::ReadWrite, TFileShare::DenyNone, TFileDisposition::CreateNew);
  if (created != InvalidFileHandle) {
    SysCloseFile(created);
    return true;
  }
  return SysGetLastError() == ERROR_FILE_EXISTS;
}

}  // namespace

// Holds the header lock for its scope.
class TKdbLockFile::THeaderGuard {
public:
  explicit THeaderGuard(TKdbLockFile& File) : FFile(File) { FFile.LockHeader(); }
  ~THeaderGuard() { FFile.UnlockHeader(); }
  THeaderGuard(const THeaderGuard&) = delete;
  THeaderGuard& operator=(const THeaderGuard&) = delete;

private:
  TKdbLockFile& FFile;
};

// User list -----------------------------------------------------------------

std::vector<uint8_t> TKdbLockInfo::ToBytes() const {
  std::vector<uint8_t> bytes(size_t(Size), 0);
  uint8_t* b = bytes.data();
  TcvMemory::WriteInt32(b, 0, SlotCount);
  TcvMemory::WriteInt32(b, 4, OpenSessions);
  TcvMemory::WriteInt32(b, 8, TableLock);
  TcvMemory::WriteInt32(b, 12, Waiting);
  TcvMemory::WriteInt32(b, 16, Upgrading);
  TcvMemory::WriteInt32(b, 20, ChangeCounter);
  const size_t count = std::min(Entries.size(), size_t(MaxEntries));
  for (size_t i = 0; i < count; ++i) {
    const TKdbLockInfoEntry& e = Entries[i];
    const size_t at = size_t(EntriesOffset) + i * size_t(EntrySize);
    TcvMemory::WriteStr8(b, at, 255, e.ConnectionName);
    TcvMemory::WriteInt32(b, at + 256, e.SessionId);
    b[at + 260] = e.InUse ? 1 : 0;
    TcvMemory::WriteInt32(b, at + 264, e.Lock);
    TcvMemory::WriteInt32(b, at + 272, e.LockedRecord);
  }
  return bytes;
}

// Object --------------------------------------------------------------------

TKdbLockFile::TKdbLockFile(TcvOSFileSystem& FileSystem) : FFileSystem(&FileSystem) {}

TKdbLockFile::~TKdbLockFile() {
  // The owner is going: a scan on the way out must not call it.
  FOnDeadSession = nullptr;
  try {
    Close();
  } catch (...) {  // a destructor lets nothing escape
  }
}

void TKdbLockFile::RaiseDamaged() { RaiseKdbEngineError(KdbErrorLockFileInvalid, AnsiToWide(FFileName)); }

void TKdbLockFile::RaiseStreamError(const TKdbStream& Stream, const std::string& Name) {
  RaiseKdbEngineError(Stream.LastError() > 0 ? Stream.LastError() : KdbStreamWriteError, AnsiToWide(Name));
}

void TKdbLockFile::Check(const TKdbStream& Stream, int32_t Result, const std::string& Name) {
  if (Result < 0) RaiseStreamError(Stream, Name);
}

int64_t TKdbLockFile::SizeOf(TcvFileSystemStream& Stream, const std::string& Name) {
  const int64_t size = Stream.GetSize();
  if (size < 0) RaiseStreamError(Stream, Name);
  return size;
}

int16_t TKdbLockFile::HeaderInt16(int32_t Offset) const { return Int16At(FHeader, Offset); }

void TKdbLockFile::SetHeaderInt16(int32_t Offset, int16_t Value) {
  TcvMemory::WriteInt16(FHeader, size_t(Offset), Value);
  // A count that wrapped below zero, or a slot count below the own slot,
  // must be refused when read back.
  if (Value < (Offset == KdbLockTableLockOffset ? -1 : 0) ||
      (Offset == KdbLockSlotCountOffset && FSlotNumber >= Value))
    FHeldSound = false;
}

void TKdbLockFile::Pause() {
  TimeSource().Sleep(KdbLockPause + uint32_t(TimeSource().Random(int32_t(KdbLockPause / 4))));
}

// Open and close ------------------------------------------------------------

void TKdbLockFile::Open(const std::string& BaseName, bool RelationTable, bool KeepHeaderLock) {
  CheckPrecondition(!FStream, "lock file already open");
  // Ids of 0 and 0 mark a free slot.
  CheckPrecondition(FSessionId != 0 || FSecondId != 0, "lock file session without an id");
  FFileName = BaseName + (RelationTable ? ".rnt" : ".net");
  FMoveLogName = BaseName + (RelationTable ? ".rmv" : ".mov");
  FStream = std::make_unique<TcvFileSystemStream>(*FFileSystem);
  try {
    OpenLockStream();
    try {
      TakeSlot();
    } catch (...) {  // gives the header back whatever failed, and passes the failure on
      UnlockHeader();
      throw;
    }
    FLockState = KdbLockNone;
    FSeenChangeCounter = GetChangeCounter();
    OpenMoveLog();
    if (!KeepHeaderLock) UnlockHeader();
  } catch (...) {  // drops the handles whatever failed, and passes the failure on
    // Closing the handle drops the liveness lock: a slot taken already is
    // dead and the next scan clears it.
    FMoveLog.reset();
    FStream.reset();
    FSlotNumber = -1;
    FHeaderDepth = 0;
    throw;
  }
}

void TKdbLockFile::OpenLockStream() {
  const std::string path = FFileSystem->MakePath(FFileName);
  for (int32_t attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (!CreateIfMissing(*FFileSystem, FFileName, path)) RaiseKdbEngineError(KdbErrorWriteFile, AnsiToWide(FFileName));
    if (FStream->Open(FFileName, kReadWriteDenyNone) < 0) {
      // Deleted by the last session between our look and our open.
      if (FFileSystem->GetLastError() == ERROR_FILE_NOT_FOUND) continue;
      RaiseKdbEngineError(KdbErrorWriteFile, AnsiToWide(FFileName));
    }
    while (!TryHeaderLock()) Pause();
    FHeaderDepth = 1;
    try {
      if (!SysIsSameFile(FStream->Handle(), path)) {
        UnlockHeader();
        FStream->Close();
        continue;
      }
      // Created empty: the first to hold the header lock writes the header.
      if (SizeOf(*FStream, FFileName) == 0) {
        std::memset(FHeader, 0, sizeof(FHeader));
        TcvMemory::WriteInt32(FHeader, KdbLockMagicOffset, KdbLockFileMagic);
        TcvMemory::WriteInt16(FHeader, KdbLockVersionOffset, KdbLockFileVersion);
        WriteHeader();
      }
      ReadHeader();
    } catch (...) {  // gives the header back whatever failed, and passes the failure on
      UnlockHeader();
      FStream->Close();
      throw;
    }
    return;
  }
  RaiseKdbEngineError(KdbErrorWriteFile, AnsiToWide(FFileName));
}

void TKdbLockFile::TakeSlot() {
  Rescan();
  const int16_t count = HeaderInt16(KdbLockSlotCountOffset);
  int32_t slot = -1;
  uint8_t data[KdbLockSlotSize];
  for (int32_t i = 0; i < count && slot < 0; ++i) {
    ReadSlot(i, data);
    // A free slot whose liveness byte is held cannot be taken.
    if (IsFreeSlot(data) && !IsSlotAlive(i)) slot = i;
  }
  if (slot < 0) {
    if (count == INT16_MAX) RaiseDamaged();
    slot = count;
    SetHeaderInt16(KdbLockSlotCountOffset, int16_t(count + 1));
  }
  std::memset(FSlot, 0, sizeof(FSlot));
  TcvMemory::WriteInt32(FSlot, KdbSlotSessionIdOffset, FSessionId);
  TcvMemory::WriteInt32(FSlot, KdbSlotSecondIdOffset, FSecondId);
  TcvMemory::WriteStr8(FSlot, KdbSlotNameOffset, KdbLockConnectionNameLength, FConnectionName);
  FSlot[KdbSlotLivenessOffset] = kLivenessTaken;
  Check(*FStream, FStream->Write(KdbLockSlotSize, FSlot, KdbLockSlotOffset(slot), false), FFileName);
  FSlotNumber = slot;
  SetHeaderInt16(KdbLockOpenSessionsOffset, int16_t(HeaderInt16(KdbLockOpenSessionsOffset) + 1));
  WriteHeader();
  if (!FStream->LockRange(true, LivenessOffset(slot), 1)) RaiseKdbEngineError(KdbErrorWriteFile, AnsiToWide(FFileName));
}

void TKdbLockFile::OpenMoveLog() {
  FMoveLog = std::make_unique<TcvFileSystemStream>(*FFileSystem);
  const std::string path = FFileSystem->MakePath(FMoveLogName);
  for (int32_t attempt = 0;; ++attempt) {
    if (attempt >= kOpenAttempts || !CreateIfMissing(*FFileSystem, FMoveLogName, path))
      RaiseKdbEngineError(KdbErrorWriteFile, AnsiToWide(FMoveLogName));
    if (FMoveLog->Open(FMoveLogName, kReadWriteDenyNone) == 0) break;
    if (FFileSystem->GetLastError() != ERROR_FILE_NOT_FOUND)
      RaiseKdbEngineError(KdbErrorWriteFile, AnsiToWide(FMoveLogName));
  }
  // No program locks bytes of the move log: its reads and appends need not
  // look for such locks.
  FFileSystem->SetLockableRange(FMoveLog->Handle(), 0, 0);
  // Only the moves logged from now on concern this session; a torn entry at
  // the end is overwritten by the next append (keeps I6).
  const int64_t size = SizeOf(*FMoveLog, FMoveLogName);
  FMoveLogOffset = size - size % kMoveEntrySize;
}

void TKdbLockFile::Close() {
  if (!FStream) return;
  std::exception_ptr failure;
  bool last = false;
  try {
    THeaderGuard guard(*this);
    if (FSlotNumber >= 0) {
      FStream->UnlockRange(true, LivenessOffset(FSlotNumber), 1);
      std::memset(FSlot, 0, KdbLockSlotDataSize);
      WriteOwnSlot();
      FSlotNumber = -1;
      SetHeaderInt16(KdbLockOpenSessionsOffset,
                     int16_t(std::max<int>(HeaderInt16(KdbLockOpenSessionsOffset) - 1, 0)));
      WriteHeader();
    }
    Rescan();
    last = HeaderInt16(KdbLockOpenSessionsOffset) < 1;
    // Deleted while nobody can open the table; refused while a handle of a
    // session that opened it earlier still holds it.
    if (last && FMoveLog) {
      FMoveLog->Close();
      FMoveLog->Delete();
    }
  } catch (...) {  // the handles close whatever failed; the failure is passed on below
    failure = std::current_exception();
  }
  if (FMoveLog) FMoveLog->Close();
  FMoveLog.reset();
  FStream->Close();
  if (last) FStream->Delete();
  FStream.reset();
  FSlotNumber = -1;
  FHeaderDepth = 0;
  FLockState = KdbLockNone;
  if (failure) std::rethrow_exception(failure);
}

// Header and slots ----------------------------------------------------------

bool TKdbLockFile::TryHeaderLock() {
  if (FStream->LockRange(true, 0, KdbLockHeaderLockBytes)) return true;
  if (FStream->IsOpen() && FFileSystem->GetLastError() == ERROR_LOCK_VIOLATION) return false;
  RaiseKdbEngineError(KdbErrorWriteFile, AnsiToWide(FFileName));
}

void TKdbLockFile::LockHeader() {
  CheckPrecondition(FStream != nullptr, "lock file not open");
  if (FHeaderDepth > 0) {
    ++FHeaderDepth;
    return;
  }
  while (!TryHeaderLock()) Pause();
  FHeaderDepth = 1;
  try {
    ReadHeaderAndOwnSlot();
  } catch (...) {  // gives the header back whatever failed, and passes the failure on
    UnlockHeader();
    throw;
  }
}

void TKdbLockFile::UnlockHeader() {
  if (FHeaderDepth <= 0) return;
  if (--FHeaderDepth == 0) FStream->UnlockRange(true, 0, KdbLockHeaderLockBytes);
}

void TKdbLockFile::ReadHeaderAndOwnSlot() {
  // Slot 0 follows the header, and no other handle locks a byte of either
  // (the header lock is this one's): one read serves both, and it need not
  // look for other handles' locks.  The separate reads tell what failed.
  if (FSlotNumber == 0) {
    uint8_t bytes[KdbLockHeaderSize + KdbLockSlotDataSize];
    if (FStream->ReadHeld(int32_t(sizeof bytes), bytes, 0) >= 0) {
      // Mostly nothing changed since this session's last turn: bytes equal
      // to the sound ones it holds are sound and need no copy or check.
      if (FHeldSound && std::memcmp(bytes, FHeader, KdbLockHeaderSize) == 0 &&
          std::memcmp(bytes + KdbLockHeaderSize, FSlot, KdbLockSlotDataSize) == 0)
        return;
      FHeldSound = false;
      std::memcpy(FHeader, bytes, KdbLockHeaderSize);
      CheckHeader();
      std::memcpy(FSlot, bytes + KdbLockHeaderSize, KdbLockSlotDataSize);
      CheckOwnSlot();
      FHeldSound = true;
      return;
    }
  }
  ReadHeader();
  if (FSlotNumber >= 0) ReadOwnSlot();
}

void TKdbLockFile::ReadHeader() {
  FHeldSound = false;
  if (FStream->Read(KdbLockHeaderSize, FHeader, 0, false) < 0) {
    const int64_t size = FStream->GetSize();
    if (size >= 0 && size < KdbLockHeaderSize) RaiseDamaged();
    RaiseStreamError(*FStream, FFileName);
  }
  CheckHeader();
}

void TKdbLockFile::CheckHeader() {
  // The own slot below the slot count keeps I3.
  if (!IsSoundHeader(FHeader) || FSlotNumber >= HeaderInt16(KdbLockSlotCountOffset)) RaiseDamaged();
}

void TKdbLockFile::WriteHeader() {
  Check(*FStream, FStream->Write(KdbLockHeaderSize, FHeader, 0, false), FFileName);
}

void TKdbLockFile::ReadSlot(int32_t Slot, uint8_t* Data) {
  if (FStream->Read(KdbLockSlotDataSize, Data, KdbLockSlotOffset(Slot), false) < 0) {
    const int64_t size = FStream->GetSize();
    if (size >= 0 && size < KdbLockSlotOffset(Slot) + KdbLockSlotDataSize) RaiseDamaged();
    RaiseStreamError(*FStream, FFileName);
  }
}

void TKdbLockFile::WriteSlot(int32_t Slot, const uint8_t* Data) {
  Check(*FStream, FStream->Write(KdbLockSlotDataSize, Data, KdbLockSlotOffset(Slot), false), FFileName);
}

void TKdbLockFile::ReadOwnSlot() {
  FHeldSound = false;
  ReadSlot(FSlotNumber, FSlot);
  CheckOwnSlot();
}

// Keeps I3.
void TKdbLockFile::CheckOwnSlot() {
  CheckSlot(FSlot);
  if (TcvMemory::ReadInt32(FSlot, KdbSlotSessionIdOffset) != FSessionId ||
      TcvMemory::ReadInt32(FSlot, KdbSlotSecondIdOffset) != FSecondId)
    RaiseDamaged();
}

void TKdbLockFile::WriteOwnSlot() {
  // Under the header lock, as every caller holds it: no handle locks a byte
  // of a slot but its liveness byte, which is not written.
  if (FHeaderDepth == 0) return WriteSlot(FSlotNumber, FSlot);
  Check(*FStream, FStream->WriteHeld(KdbLockSlotDataSize, FSlot, KdbLockSlotOffset(FSlotNumber)), FFileName);
}

void TKdbLockFile::CheckSlot(const uint8_t* Data) {
  if (!IsSoundSlot(Data)) RaiseDamaged();
}

bool TKdbLockFile::IsSlotAlive(int32_t Slot) {
  if (Slot == FSlotNumber) return true;
  uint8_t probe;
  if (FStream->Read(1, &probe, LivenessOffset(Slot), false) == 0) return false;
  if (FStream->LastError() == KdbStreamLockViolation) return true;
  RaiseStreamError(*FStream, FFileName);
}

bool TKdbLockFile::ReadUsedSlot(int32_t Slot, uint8_t* Data) {
  if (Slot == FSlotNumber) {
    std::memcpy(Data, FSlot, KdbLockSlotDataSize);
    return true;
  }
  ReadSlot(Slot, Data);
  if (IsFreeSlot(Data)) return false;
  if (IsSoundSlot(Data)) return true;
  // The next scan clears a dead session's slot, whatever it holds.
  if (!IsSlotAlive(Slot)) return false;
  RaiseDamaged();
}

int32_t TKdbLockFile::WholeSlotCount() {
  // A file that counts only this session's slot 0 needs no size: that slot
  // was read with the header, and its liveness byte is this handle's lock.
  if (HeaderInt16(KdbLockSlotCountOffset) == 1 && FSlotNumber == 0) return 1;
  const int64_t size = SizeOf(*FStream, FFileName);
  const int64_t whole = (size - KdbLockHeaderSize) / KdbLockSlotSize;
  return int32_t(std::min<int64_t>(whole, HeaderInt16(KdbLockSlotCountOffset)));
}

// Scan ----------------------------------------------------------------------

bool TKdbLockFile::Rescan() {
  THeaderGuard guard(*this);
  const int64_t size = SizeOf(*FStream, FFileName);
  int32_t count = HeaderInt16(KdbLockSlotCountOffset);
  int32_t open = 0, waiting = 0, upgrading = 0, tableLock = 0;
  bool dead = false, deadWriter = false;
  uint8_t data[KdbLockSlotSize];
  for (int32_t i = 0; i < count; ++i) {
    if (size < KdbLockSlotOffset(i + 1)) {
      // Cut inside a slot: only the whole slots remain (keeps I2).
      count = int32_t((size - KdbLockHeaderSize) / KdbLockSlotSize);
      if (FSlotNumber >= count) RaiseDamaged();
      Check(*FStream, FStream->Truncate(KdbLockSlotOffset(count)), FFileName);
      break;
    }
    if (i == FSlotNumber)
      std::memcpy(data, FSlot, KdbLockSlotDataSize);
    else
      ReadSlot(i, data);
    if (IsFreeSlot(data)) continue;
    if (!IsSlotAlive(i)) {
      // A dead writer never gave its lock up, so it never raised the change
      // counter: raised here, every other session rereads what it may have
      // written.  Only a writer changes the table; a dead reader or waiter
      // may die beside a live writer, whose unwritten pages a reread would
      // throw away.
      if (LockHeld(data) != KdbLockNone && LockHeld(data) != KdbLockRead) deadWriter = true;
      std::memset(data, 0, KdbLockSlotDataSize);
      WriteSlot(i, data);
      dead = true;
      continue;
    }
    // The counts and the refusal of read and write locks at once keep I4.
    CheckSlot(data);
    ++open;
    if (LockWanted(data) != KdbLockNone) ++waiting;
    if (LockHeld(data) == KdbLockRead) {
      if (tableLock < 0) RaiseKdbEngineError(KdbErrorNetwork, u"net file contains read and write locks");
      ++tableLock;
      if (LockWanted(data) == KdbLockWrite) ++upgrading;
    } else if (LockHeld(data) == KdbLockWrite) {
      if (tableLock != 0) RaiseKdbEngineError(KdbErrorNetwork, u"net file contains read and write locks");
      tableLock = -1;
    }
  }
  const int32_t counted[][2] = {{KdbLockSlotCountOffset, count},
                                {KdbLockTableLockOffset, tableLock},
                                {KdbLockWaitingOffset, waiting},
                                {KdbLockUpgradingOffset, upgrading},
                                {KdbLockOpenSessionsOffset, open}};
  bool changed = deadWriter;
  if (deadWriter) TcvMemory::WriteInt64(FHeader, KdbLockChangeCounterOffset, GetChangeCounter() + 1);
  for (const auto& [offset, value] : counted)
    if (HeaderInt16(offset) != value) {
      SetHeaderInt16(offset, int16_t(value));
      changed = true;
    }
  if (changed) WriteHeader();
  if (dead && FOnDeadSession) FOnDeadSession();
  return dead;
}

bool TKdbLockFile::HasLiveWriter() {
  THeaderGuard guard(*this);
  uint8_t data[KdbLockSlotSize];
  const int32_t count = WholeSlotCount();
  for (int32_t i = 0; i < count; ++i)
    if (i != FSlotNumber && ReadUsedSlot(i, data) && LockHeld(data) == KdbLockWrite && IsSlotAlive(i)) return true;
  return false;
}

// Table lock ----------------------------------------------------------------

bool TKdbLockFile::TryTableLock(uint8_t Current, uint8_t Wanted) {
  const int16_t tableLock = HeaderInt16(KdbLockTableLockOffset);
  if (Wanted == KdbLockRead) {
    if (tableLock < 0) return false;
    SetHeaderInt16(KdbLockTableLockOffset, int16_t(tableLock + 1));
  } else {
    // From no lock the table must be free; an upgrade needs this session to
    // be the only reader.
    if (tableLock != (Current == KdbLockRead ? 1 : 0)) return false;
    SetHeaderInt16(KdbLockTableLockOffset, -1);
  }
  FSlot[KdbSlotLockHeldOffset] = Wanted;
  WriteOwnSlot();
  WriteHeader();
  return true;
}

void TKdbLockFile::SetWanted(uint8_t Wanted, int16_t Step, bool Upgrade) {
  FSlot[KdbSlotLockWantedOffset] = Wanted;
  WriteOwnSlot();
  auto step = [&](int32_t Offset) { SetHeaderInt16(Offset, int16_t(std::max(HeaderInt16(Offset) + Step, 0))); };
  step(KdbLockWaitingOffset);
  if (Upgrade) step(KdbLockUpgradingOffset);
  WriteHeader();
}

bool TKdbLockFile::LockTable(uint8_t Current, uint8_t Wanted, bool NoWait) {
  CheckPrecondition(Current == FLockState, "table lock state differs from the lock file's");
  CheckPrecondition((Wanted == KdbLockRead && Current == KdbLockNone) ||
                        (Wanted == KdbLockWrite && Current != KdbLockWrite),
                    "table lock asked for a state it cannot go to");
  THeaderGuard guard(*this);
  bool held = TryTableLock(Current, Wanted);
  if (!held && !NoWait) {
    const bool upgrade = Current == KdbLockRead;
    SetWanted(Wanted, 1, upgrade);
    for (int32_t i = 0; i < KdbTableLockTries && !held && FHeaderDepth == 1; ++i) {
      UnlockHeader();
      Pause();
      LockHeader();
      held = TryTableLock(Current, Wanted);
    }
    if (!held && Rescan()) held = TryTableLock(Current, Wanted);
    SetWanted(KdbLockNone, -1, upgrade);
  }
  if (held) {
    FLockState = Wanted;
    // Another writer may have logged moves since this one last did: keeps I6.
    FMoveLogEnd = -1;
  }
  return held;
}

void TKdbLockFile::DowngradeLock(uint8_t Current, uint8_t New) {
  CheckPrecondition(Current == FLockState, "table lock state differs from the lock file's");
  CheckPrecondition(New < Current && New <= KdbLockRead, "table lock asked for a state it cannot go to");
  THeaderGuard guard(*this);
  if (Current == KdbLockRead) {
    SetHeaderInt16(KdbLockTableLockOffset, int16_t(std::max<int>(HeaderInt16(KdbLockTableLockOffset) - 1, 0)));
  } else {
    SetHeaderInt16(KdbLockTableLockOffset, 0);
    const int64_t counter = GetChangeCounter() + 1;
    TcvMemory::WriteInt64(FHeader, KdbLockChangeCounterOffset, counter);
    // Only a session that had absorbed every earlier change is up to date
    // with its own; one that took the lock without rereading stays behind
    // (keeps I5).
    if (FSeenChangeCounter >= counter - 1) FSeenChangeCounter = counter;
  }
  FSlot[KdbSlotLockHeldOffset] = KdbLockNone;
  // The write lock just given up leaves the table free for this reader.
  if (New == KdbLockRead) {
    SetHeaderInt16(KdbLockTableLockOffset, int16_t(HeaderInt16(KdbLockTableLockOffset) + 1));
    FSlot[KdbSlotLockHeldOffset] = KdbLockRead;
  }
  WriteOwnSlot();
  WriteHeader();
  FLockState = New;
}

// Record locks --------------------------------------------------------------

bool TKdbLockFile::RecordLockedByOther(int32_t Record) {
  uint8_t data[KdbLockSlotSize];
  const int32_t count = WholeSlotCount();
  for (int32_t i = 0; i < count; ++i)
    if (i != FSlotNumber && ReadUsedSlot(i, data) && LockedRecord(data) == Record) return true;
  return false;
}

bool TKdbLockFile::LockRecord(int32_t Record, bool Keep) {
  CheckPrecondition(Record >= 1, "record lock of no record");
  THeaderGuard guard(*this);
  bool free = !RecordLockedByOther(Record);
  if (!free && FHeaderDepth == 1) {
    UnlockHeader();
    Pause();
    LockHeader();
    free = !RecordLockedByOther(Record);
  }
  if (!free && Rescan()) free = !RecordLockedByOther(Record);
  if (free && Keep) {
    TcvMemory::WriteInt32(FSlot, KdbSlotRecordOffset, Record);
    WriteOwnSlot();
  }
  return free;
}

void TKdbLockFile::UnlockRecord() {
  THeaderGuard guard(*this);
  TcvMemory::WriteInt32(FSlot, KdbSlotRecordOffset, 0);
  WriteOwnSlot();
}

int32_t TKdbLockFile::GetLockedRecord() {
  THeaderGuard guard(*this);
  return FSlotNumber >= 0 ? LockedRecord(FSlot) : 0;
}

void TKdbLockFile::ReplaceLockedRecord(int32_t Old, int32_t New) {
  CheckPrecondition(Old >= 1 && New >= 1, "record lock moved from or to no record");
  THeaderGuard guard(*this);
  uint8_t data[KdbLockSlotSize];
  const int32_t count = WholeSlotCount();
  for (int32_t i = 0; i < count; ++i) {
    if (!ReadUsedSlot(i, data) || LockedRecord(data) != Old) continue;
    if (i == FSlotNumber) {
      TcvMemory::WriteInt32(FSlot, KdbSlotRecordOffset, New);
      WriteOwnSlot();
    } else {
      TcvMemory::WriteInt32(data, KdbSlotRecordOffset, New);
      WriteSlot(i, data);
    }
  }
}

// Exclusive use -------------------------------------------------------------

bool TKdbLockFile::LockExclusive() {
  LockHeader();
  bool alone = false;
  try {
    Rescan();
    alone = HeaderInt16(KdbLockOpenSessionsOffset) == 1;
  } catch (const EKdbEngine&) {
    alone = false;
  }
  if (!alone) UnlockHeader();
  return alone;
}

void TKdbLockFile::UnlockExclusive() { UnlockHeader(); }

// Changes -------------------------------------------------------------------

bool TKdbLockFile::IsChanged() {
  THeaderGuard guard(*this);
  return GetChangeCounter() > FSeenChangeCounter;
}

int64_t TKdbLockFile::GetChangeCounter() const {
  return TcvMemory::ReadInt64(FHeader, KdbLockChangeCounterOffset);
}

int16_t TKdbLockFile::GetIndexCount() const { return HeaderInt16(KdbLockIndexCountOffset); }

bool TKdbLockFile::HasWaitingSessions() const { return HeaderInt16(KdbLockWaitingOffset) > 0; }

void TKdbLockFile::SetIndexCount(int16_t Count) {
  CheckPrecondition(Count >= 0, "negative index count");
  THeaderGuard guard(*this);
  SetHeaderInt16(KdbLockIndexCountOffset, Count);
  WriteHeader();
}

// Record moves --------------------------------------------------------------

void TKdbLockFile::LogRecordMove(int32_t Old, int32_t New) {
  CheckPrecondition(Old >= 1 && New >= 1, "record move from or to no record");
  CheckPrecondition(FMoveLog != nullptr, "lock file not open");
  // Under the header lock, so that two sessions never append at one place.
  THeaderGuard guard(*this);
  // Alone with the table, the entry concerns nobody: a session that opens
  // it later reads only what is appended after its opening.
  if (FSlotNumber >= 0 && HeaderInt16(KdbLockOpenSessionsOffset) == 1) return;
  // Only a delete logs, and only under the write lock: while this session
  // has held it since its last append, the log ends where that one did.
  const bool known = FLockState == KdbLockWrite && FMoveLogEnd >= 0;
  const int64_t size = known ? FMoveLogEnd : SizeOf(*FMoveLog, FMoveLogName);
  const int64_t at = size - size % kMoveEntrySize;
  uint8_t entry[kMoveEntrySize];
  TcvMemory::WriteInt32(entry, 0, New);
  TcvMemory::WriteInt32(entry, 4, Old);
  FMoveLogEnd = -1;
  Check(*FMoveLog, FMoveLog->Write(kMoveEntrySize, entry, at, false), FMoveLogName);
  FMoveLogOffset = at + kMoveEntrySize;
  if (FLockState == KdbLockWrite) FMoveLogEnd = FMoveLogOffset;
}

bool TKdbLockFile::ReadRecordMove(int32_t& Old, int32_t& New) {
  CheckPrecondition(FMoveLog != nullptr, "lock file not open");
  const int64_t size = SizeOf(*FMoveLog, FMoveLogName);
  if (FMoveLogOffset + kMoveEntrySize > size) return false;
  uint8_t entry[kMoveEntrySize];
  Check(*FMoveLog, FMoveLog->Read(kMoveEntrySize, entry, FMoveLogOffset, false), FMoveLogName);
  New = TcvMemory::ReadInt32(entry, 0);
  Old = TcvMemory::ReadInt32(entry, 4);
  FMoveLogOffset += kMoveEntrySize;
  return true;
}

// User list -----------------------------------------------------------------

void TKdbLockFile::GetUserList(TKdbLockInfo& Info) {
  THeaderGuard guard(*this);
  Info = TKdbLockInfo();
  Info.SlotCount = HeaderInt16(KdbLockSlotCountOffset);
  Info.OpenSessions = HeaderInt16(KdbLockOpenSessionsOffset);
  Info.TableLock = HeaderInt16(KdbLockTableLockOffset);
  Info.Waiting = HeaderInt16(KdbLockWaitingOffset);
  Info.Upgrading = HeaderInt16(KdbLockUpgradingOffset);
  Info.ChangeCounter = int32_t(uint32_t(uint64_t(GetChangeCounter())));
  const int32_t count = std::min(WholeSlotCount(), TKdbLockInfo::MaxEntries);
  uint8_t data[KdbLockSlotSize];
  for (int32_t i = 0; i < count; ++i) {
    TKdbLockInfoEntry entry;
    if (ReadUsedSlot(i, data)) {
      entry.ConnectionName = TcvMemory::ReadStr8(data, KdbSlotNameOffset);
      entry.SessionId = TcvMemory::ReadInt32(data, KdbSlotSessionIdOffset);
      entry.InUse = true;
      entry.Lock = LockHeld(data) == KdbLockRead ? 1 : LockHeld(data) == KdbLockWrite ? -1 : 0;
      entry.LockedRecord = LockedRecord(data);
    }
    Info.Entries.push_back(entry);
  }
}

// Invariants ----------------------------------------------------------------

TKdbInvariantReport TKdbLockFile::CheckInvariants() {
  TKdbInvariantReport report;
  if (!IsOpen()) return report;
  // The header lock for the look, unless this session holds it already; the
  // header and slot this session keeps stay as they are.
  const bool take = FHeaderDepth == 0;
  try {
    if (take)
      while (!TryHeaderLock()) Pause();
  } catch (const EKdbEngine& e) {
    ReportViolation(report, 1, "the header lock cannot be taken: error " + std::to_string(e.ErrorCode));
    return report;
  }
  InspectFile(report);
  if (take) FStream->UnlockRange(true, 0, KdbLockHeaderLockBytes);
  return report;
}

void TKdbLockFile::InspectFile(TKdbInvariantReport& Report) {
  uint8_t header[KdbLockHeaderSize];
  const int64_t size = FStream->GetSize();
  if (size < KdbLockHeaderSize || FStream->Read(KdbLockHeaderSize, header, 0, false) < 0) {
    ReportViolation(Report, 1, "the header cannot be read");
    return;
  }
  if (!IsSoundHeader(header)) {
    ReportViolation(Report, 1, "the header is not one of this version, or it counts below zero");
    return;
  }
  auto slotName = [](int32_t Slot) { return "slot " + std::to_string(Slot); };
  const int32_t count = Int16At(header, KdbLockSlotCountOffset);
  int32_t open = 0, readers = 0, writers = 0, waiting = 0, upgrading = 0;
  uint8_t data[KdbLockSlotSize];
  uint8_t own[KdbLockSlotSize] = {};
  bool ownRead = false;
  for (int32_t i = 0; i < count; ++i) {
    if (size < KdbLockSlotOffset(i + 1)) {
      ReportViolation(Report, 2, slotName(i) + " of " + std::to_string(count) + " is cut at the end of the file");
      break;
    }
    if (FStream->Read(KdbLockSlotDataSize, data, KdbLockSlotOffset(i), false) < 0) {
      ReportViolation(Report, 2, slotName(i) + " cannot be read");
      continue;
    }
    if (i == FSlotNumber) {
      std::memcpy(own, data, KdbLockSlotDataSize);
      ownRead = true;
    }
    if (IsFreeSlot(data)) continue;
    if (!IsSoundSlot(data)) ReportViolation(Report, 2, slotName(i) + " holds fields out of range");
    ++open;
    if (LockWanted(data) != KdbLockNone) ++waiting;
    if (LockHeld(data) == KdbLockRead) {
      ++readers;
      if (LockWanted(data) == KdbLockWrite) ++upgrading;
    } else if (LockHeld(data) == KdbLockWrite) {
      ++writers;
    }
  }
  if (writers > 1 || (writers > 0 && readers > 0))
    ReportViolation(Report, 4, std::to_string(readers) + " read and " + std::to_string(writers) +
                                   " write locks held at once");
  const int32_t counted[][2] = {{KdbLockTableLockOffset, writers > 0 ? -1 : readers},
                                {KdbLockWaitingOffset, waiting},
                                {KdbLockUpgradingOffset, upgrading},
                                {KdbLockOpenSessionsOffset, open}};
  const char* const names[] = {"table lock", "waiting", "upgrading", "open sessions"};
  for (size_t i = 0; i < std::size(counted); ++i)
    if (Int16At(header, counted[i][0]) != counted[i][1])
      ReportViolation(Report, 4, std::string("the header counts ") + names[i] + " " +
                                     std::to_string(Int16At(header, counted[i][0])) + ", the slots " +
                                     std::to_string(counted[i][1]));
  if (FSlotNumber >= 0) InspectOwnSlot(Report, count, ownRead ? own : nullptr);
  if (TcvMemory::ReadInt64(header, KdbLockChangeCounterOffset) < FSeenChangeCounter)
    ReportViolation(Report, 5, "this session has seen change " + std::to_string(FSeenChangeCounter) +
                                   ", the header counts " +
                                   std::to_string(TcvMemory::ReadInt64(header, KdbLockChangeCounterOffset)));
  InspectMoveLog(Report);
}

void TKdbLockFile::InspectOwnSlot(TKdbInvariantReport& Report, int32_t SlotCount, const uint8_t* Own) {
  const std::string name = "the own slot " + std::to_string(FSlotNumber);
  if (FSlotNumber >= SlotCount) {
    ReportViolation(Report, 3, name + " lies beyond the slot count " + std::to_string(SlotCount));
    return;
  }
  if (!Own) return;
  if (TcvMemory::ReadInt32(Own, KdbSlotSessionIdOffset) != FSessionId ||
      TcvMemory::ReadInt32(Own, KdbSlotSecondIdOffset) != FSecondId)
    ReportViolation(Report, 3, name + " holds the ids of another session");
  if (LockHeld(Own) != FLockState)
    ReportViolation(Report, 3, name + " holds lock " + std::to_string(LockHeld(Own)) + ", the session " +
                                   std::to_string(FLockState));
  // Another handle must find the liveness byte locked.
  TcvFileSystemStream probe(*FFileSystem);
  uint8_t byte;
  if (probe.Open(FFileName, kReadDenyNone) < 0 ||
      (probe.Read(1, &byte, LivenessOffset(FSlotNumber), false) < 0 && probe.LastError() == KdbStreamLockViolation))
    return;
  ReportViolation(Report, 3, name + " has its liveness byte free");
}

void TKdbLockFile::InspectMoveLog(TKdbInvariantReport& Report) {
  if (!FMoveLog) return;
  const int64_t size = FMoveLog->GetSize();
  if (size < 0) {
    ReportViolation(Report, 6, "the move log's size cannot be read");
    return;
  }
  if (FMoveLogOffset < 0 || FMoveLogOffset % kMoveEntrySize != 0 || FMoveLogOffset > size)
    ReportViolation(Report, 6, "the read offset " + std::to_string(FMoveLogOffset) + " in a move log of " +
                                   std::to_string(size) + " bytes");
  if (FLockState == KdbLockWrite && FMoveLogEnd >= 0 && FMoveLogEnd != size)
    ReportViolation(Report, 6, "the writer's last append ended at " + std::to_string(FMoveLogEnd) +
                                   ", the move log at " + std::to_string(size));
}
