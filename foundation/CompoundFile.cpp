// The compound file keeps a whole database (tables, indexes, blob, memo,
// lock and journal files) in one operating-system file, shared by the
// threads of one process and by several processes.
//
// Format.  The file is a sequence of 8192-byte pages; all integers are
// little-endian.  Page 0 begins with the header: magic 0x39E47581, version
// 1, page size 8192, page count, size of the root directory, first page of
// the free list (0x80000000 when empty) and the change counter, at offsets
// 0 to 27.  Bytes 768 to 1023 belong to the locking protocol and are never
// read as data.  From byte 1024 on lies the page chain table, one int32 per
// page: the next page of the chain the page belongs to, -1 at a chain's
// end, or the next free page (a negative value ends the free list).  The
// header and the chain table together are the chain table file, which
// starts at page 0 and grows by pages appended at the end of the file.
// The root directory starts at page 1.  A directory is a file of 109-byte
// entries (VirtualFile.h); a free entry has an empty name and is reused.
//
// Guarantees.  Every process sees the container as the last writer
// committed it: a writer excludes every other process, readers exclude
// writers.  Changes of one process reach the file and the lock is given
// back at most about 50 ms after its last bracket ends (the flush thread),
// and other processes drop their cached pages when they find the change
// counter moved.  A commit (FlushAll: the flush thread's, FlushFile's, the
// last at close) is atomic and durable against a killed program and a
// power loss: pages that held committed data are not overwritten before
// their old contents are in the rollback journal beside the container
// (name + "-journal"), synced with its folder; new pages past the old end
// are written at once; then the pages are written in place, the file is
// synced, and removing the journal (folder synced) is the commit.  A
// shrink of the file waits until after it.  Whoever takes the lock next,
// reader or writer, in any process, rolls a journal left by a dead writer
// back before it reads (RecoverJournal), so the file always shows the
// last commit whole: no free page listed twice, no chain longer than its
// recorded size.  A failed commit keeps its changes and is tried again; a
// process that gives up its lock without committing leaves the journal
// for the next locker.  The open modes of the files inside are not enforced: nothing may
// rely on an exclusive open inside a container.
//
// States.  LockState says what this process holds on the file: nothing (0),
// a read lock on one of bytes 768 to 777 (1), or the write lock on all ten
// (2).  A bracket (BeginRead / BeginWrite ... end) holds the critical
// section for its whole length and counts per client; the first bracket
// takes the lock, a write bracket raises the change counter once per lock.
// Brackets end without giving the lock back: the flush thread, once no
// bracket is open, commits the changes (CommitAndRelease) and unlocks.
//     0 --first read--> 1 --first write--> 2 --flush, nobody reading--> 0
//     0 --first write-> 2 --flush, a client still reading--> 1
//
// Invariants, checked whenever they are read from the file:
// - 2 <= page count <= CompoundMaxPageCount, so 1024 + 4 x page count stays
//   a 32-bit size, and the file extends into its last page.
// - Every chain link is negative (the end) or a page from 2 up to page
//   count - 1; walks never take more steps than there are pages.
// - The chain table's chain holds at least 1024 + 4 x page count bytes, and
//   the link of its n-th page lies in one of its first n pages, so it can
//   be read in order.  The root's chain, and the chain of every file or
//   directory, has exactly as many pages as its size needs.  No page is
//   both in the free list and in the chain table's or the root's chain.
// - A directory's size is a multiple of 109.
// - Changed page buffers exist only while this process holds the write
//   lock; a file has at most one page not yet allocated, its last.
// A container that breaks one of them raises EcvCompoundFileError "Compound
// file %s is damaged: %s." before any value is used.
#include "foundation/CompoundFile.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "foundation/ContainerFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/Memory.h"
#include "foundation/Precondition.h"
#include "foundation/VirtualFile.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/os/Clock.h"
#include "platform/os/SysError.h"

namespace {

constexpr int64_t P = CompoundPageSize;
constexpr char Delimiter = '\\';

int64_t PagesFor(int64_t Size) { return (Size + P - 1) / P; }

// Bytes of the chain table file when it covers Count pages.
int64_t ChainTableSize(int64_t Count) { return CompoundChainTableOffset + 4 * Count; }

bool IsRootPath(std::string_view Path) { return Path.empty() || Path == "\\"; }

std::string WithoutTrailingDelimiter(std::string_view Path) {
  if (Path.size() > 1 && Path.back() == Delimiter) Path.remove_suffix(1);
  return std::string(Path);
}

// Relative paths start at the root: "data\x" and "\data\x" are one file.
std::string Anchored(std::string_view Path) {
  if (!Path.empty() && Path.front() == Delimiter) return std::string(Path);
  return std::string(1, Delimiter).append(Path);
}

std::u16string MessageOf(std::exception_ptr Failure) {
  try {
    std::rethrow_exception(Failure);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return Utf8ToWide(e.what());
  } catch (...) {  // the flush thread's error text: whatever failed must be told
    return u"Unknown error";
  }
}

}  // namespace

// Paths ---------------------------------------------------------------------

std::string ToCompoundPath(std::string_view Path) {
  std::string result(Path);
  std::replace(result.begin(), result.end(), '/', Delimiter);
  return result;
}

std::string CompoundFileDir(std::string_view Path) {
  const size_t last = Path.rfind(Delimiter);
  if (last == std::string_view::npos) return "";
  return last == 0 ? "\\" : std::string(Path.substr(0, last));
}

std::string CompoundFileName(std::string_view Path) {
  const size_t last = Path.rfind(Delimiter);
  return std::string(last == std::string_view::npos ? Path : Path.substr(last + 1));
}

std::string CompoundEntryName(std::string_view Name) {
  Name = Name.substr(0, std::min(Name.find('\0'), size_t(CompoundMaxName)));
  return std::string(Name);
}

bool CompoundNameMatches(std::string_view Name, std::string_view Pattern) {
  if (Pattern.empty()) return Name.empty();
  if (Pattern.front() == '*') return !Name.empty();
  return !Name.empty() && SameText(Name, Pattern);
}

// Flush thread --------------------------------------------------------------

TcvCompoundFileThread::~TcvCompoundFileThread() { Stop(); }

void TcvCompoundFileThread::Stop() {
  Terminate();
  {
    // Taken so that the thread is either waiting or still to look at the
    // flag: the wake-up cannot fall between the two.
    std::lock_guard<std::mutex> guard(FWaitLock);
  }
  FWake.notify_all();
  WaitFor();
}

void TcvCompoundFileThread::Execute() {
  std::unique_lock<std::mutex> lock(FWaitLock);
  while (!Terminated()) {
    // Real time: the period is no retry delay, and a test clock that stands
    // still must not stop the file from being given back.
    FWake.wait_for(lock, std::chrono::milliseconds(CompoundFlushPeriod), [this] { return Terminated(); });
    if (Terminated()) break;
    lock.unlock();
    FContainer.FlushPass();
    lock.lock();
  }
}

// Container -----------------------------------------------------------------

TcvCompoundFileImpl::TcvCompoundFileImpl(const std::string& FileName) : FFileName(FileName) {}

TcvCompoundFileImpl::~TcvCompoundFileImpl() {
  if (IsOpen()) {
    try {
      Close();
    } catch (...) {  // a destructor lets nothing escape
    }
  }
}

void TcvCompoundFileImpl::RaiseDamaged(const std::string& What) {
  throw EcvCompoundFileError(Format("Compound file %s is damaged: %s.", {FFileName, What}));
}

void TcvCompoundFileImpl::RaiseFileError(const std::string& What) {
  // The file's last error, read before anything else can change it.
  const std::string reason = SysErrorMessage(SysGetLastError());
  throw EcvCompoundFileError(What + ": " + reason);
}

void TcvCompoundFileImpl::CreateContainer() {
  TcvContainerHandle file(
      ContainerFiles().Open(FFileName, TFileAccess::ReadWrite, TFileShare::Exclusive, TFileDisposition::CreateAlways));
  if (!file.IsValid()) throw EInOutError(Format("Cannot create file %s.", {FFileName}), SysGetLastError());
  std::vector<uint8_t> bytes(size_t(P + CompoundEntrySize), 0);
  TcvMemory::WriteInt32(bytes.data(), 0, CompoundFileMagic);
  TcvMemory::WriteInt32(bytes.data(), 4, CompoundFileVersion);
  TcvMemory::WriteInt32(bytes.data(), 8, CompoundPageSize);
  TcvMemory::WriteInt32(bytes.data(), CompoundPageCountOffset, 2);
  TcvMemory::WriteInt32(bytes.data(), CompoundRootSizeOffset, CompoundEntrySize);
  TcvMemory::WriteInt32(bytes.data(), CompoundFreeListOffset, CompoundNoPage);
  TcvMemory::WriteInt32(bytes.data(), CompoundCounterOffset, 0);
  TcvMemory::WriteInt32(bytes.data(), CompoundChainTableOffset, CompoundEndOfChain);
  TcvMemory::WriteInt32(bytes.data(), CompoundChainTableOffset + 4, CompoundEndOfChain);
  EncodeDirEntry(TcvDirEntry(), bytes.data() + P);
  const int32_t size = int32_t(bytes.size());
  // Commits sync only the file: the new file's name in its folder reaches
  // the disk here, or a power loss could take the whole database with it.
  if (ContainerFiles().WriteAt(file.Get(), bytes.data(), size, 0) != size || !ContainerFiles().Flush(file.Get()) ||
      !ContainerFiles().FlushDirOf(FFileName))
    throw EInOutError(Format("Cannot create file %s.", {FFileName}), SysGetLastError());
}

void TcvCompoundFileImpl::Open() {
  if (IsOpen()) return;
  const TFileAccess access = FReadOnly ? TFileAccess::Read : TFileAccess::ReadWrite;
  const TFileShare share = FExclusive ? TFileShare::Exclusive : TFileShare::DenyNone;
  FHandle = ContainerFiles().Open(FFileName, access, share, TFileDisposition::OpenExisting);
  if (!IsOpen()) throw EInOutError(Format("Cannot open file %s.", {FFileName}), SysGetLastError());
  try {
    if (!LockRange(false) || !RecoverJournal(false))
      throw EInOutError(Format("Cannot lock file %s.", {FFileName}), ERROR_SHARING_VIOLATION);
    try {
      uint8_t header[CompoundHeaderSize] = {};
      const int32_t read = ContainerFiles().ReadAt(FHandle, header, CompoundHeaderSize, 0);
      if (read < 4 || TcvMemory::ReadInt32(header, 0) != CompoundFileMagic)
        throw EInOutError(Format("File %s is not a valid Corvane Compound file.", {FFileName}), 0);
      if (read < CompoundHeaderSize) RaiseDamaged("the header is cut short");
      const int32_t version = TcvMemory::ReadInt32(header, 4);
      if (version > CompoundFileVersion)
        throw EInOutError(Format("Do not support Corvane Compound file version %d (%s).", {version, FFileName}), 0);
      if (version < CompoundFileVersion) RaiseDamaged(Format("version %d", {version}));
      LoadHeader();
    } catch (...) {  // undoes what it must whatever failed, and passes the failure on
      UnlockRange(false);
      throw;
    }
    UnlockRange(false);
  } catch (...) {  // undoes what it must whatever failed, and passes the failure on
    FreeAllFiles();
    ContainerFiles().Close(FHandle);
    FHandle = InvalidFileHandle;
    throw;
  }
  FFlushThread = std::make_unique<TcvCompoundFileThread>(*this);
  FFlushThread->Start();
  std::this_thread::yield();
}

void TcvCompoundFileImpl::Close() {
  if (!IsOpen()) return;
  if (FFlushThread) {
    FFlushThread->Stop();
    FFlushThread.reset();
  }
  FLock.Enter();
  // Brackets still open belong to this thread: each holds the section once.
  int32_t openBrackets = 0;
  for (TClient& c : FClients) {
    if (c.ReadCount < 0) continue;
    openBrackets += c.ReadCount + c.WriteCount;
    c.ReadCount = c.WriteCount = 0;
  }
  std::exception_ptr failure;
  try {
    CommitAndRelease();
  } catch (...) {  // finishes whatever failed; the failure is passed on after
    failure = std::current_exception();
  }
  DropLock();
  DiscardChanges();
  FreeAllFiles();
  ContainerFiles().Close(FHandle);
  FHandle = InvalidFileHandle;
  for (int32_t i = 0; i < openBrackets; ++i) FLock.Leave();
  FLock.Leave();
  if (failure) std::rethrow_exception(failure);
  if (openBrackets > 0) throw EInOutError("Closing compound file with active lock.", 0);
}

// Clients and brackets ------------------------------------------------------

int32_t TcvCompoundFileImpl::AddClient() {
  std::lock_guard<TcvCriticalSection> guard(FLock);
  for (size_t i = 0; i < FClients.size(); ++i)
    if (FClients[i].ReadCount < 0) {
      FClients[i] = {0, 0};
      return int32_t(i) + 1;
    }
  const size_t first = FClients.size();
  FClients.resize(first + 10);
  FClients[first] = {0, 0};
  return int32_t(first) + 1;
}

int32_t TcvCompoundFileImpl::RemoveClient(int32_t Client) {
  FLock.Enter();
  int32_t openBrackets = 0;
  std::exception_ptr failure;
  try {
    TClient& c = ClientSlot(Client);
    openBrackets = c.ReadCount + c.WriteCount;
    c = TClient();
    if (IsOpen()) CommitAndRelease();
  } catch (...) {  // finishes whatever failed; the failure is passed on after
    failure = std::current_exception();
  }
  for (int32_t i = 0; i < openBrackets; ++i) FLock.Leave();
  FLock.Leave();
  if (failure) std::rethrow_exception(failure);
  return openBrackets;
}

int32_t TcvCompoundFileImpl::ClientCount() {
  std::lock_guard<TcvCriticalSection> guard(FLock);
  return int32_t(std::count_if(FClients.begin(), FClients.end(), [](const TClient& c) { return c.ReadCount >= 0; }));
}

TcvCompoundFileImpl::TClient& TcvCompoundFileImpl::ClientSlot(int32_t Client) {
  CheckPrecondition(Client >= 1 && size_t(Client) <= FClients.size() && FClients[size_t(Client) - 1].ReadCount >= 0,
                    "Invalid compound file client");
  return FClients[size_t(Client) - 1];
}

bool TcvCompoundFileImpl::AnyClient(bool Writing, int32_t Except) {
  for (size_t i = 0; i < FClients.size(); ++i) {
    const TClient& c = FClients[i];
    if (int32_t(i) + 1 == Except || c.ReadCount < 0) continue;
    if (c.WriteCount > 0 || (!Writing && c.ReadCount > 0)) return true;
  }
  return false;
}

namespace {

void CountUp(int16_t& Count) {
  CheckPrecondition(Count < INT16_MAX, "Compound file brackets nested too deeply");
  ++Count;
}

}  // namespace

bool TcvCompoundFileImpl::BeginRead(int32_t Client) {
  FLock.Enter();
  try {
    if (!IsOpen()) throw EInOutError(Format("Compound file \"%s\" not open.", {FFileName}), 0);
    TClient& c = ClientSlot(Client);
    if (c.ReadCount > 0 || c.WriteCount > 0) {
      CountUp(c.ReadCount);
      return true;
    }
    if (!AnyClient(true, 0)) {
      const bool fresh = LockState() == CompoundUnlocked;
      if (fresh) {
        if (!LockRange(false) || !RecoverJournal(false)) {
          FLock.Leave();
          return false;
        }
        FLockState = CompoundReadLocked;
      }
      CountUp(c.ReadCount);
      try {
        if (fresh || FNeedsReload) CheckForChanges();
      } catch (...) {  // undoes what it must whatever failed, and passes the failure on
        --c.ReadCount;
        if (!AnyClient(false, 0)) DropLock();
        throw;
      }
      return true;
    }
  } catch (...) {  // undoes what it must whatever failed, and passes the failure on
    FLock.Leave();
    throw;
  }
  FLock.Leave();
  return false;
}

bool TcvCompoundFileImpl::BeginWrite(int32_t Client) {
  FLock.Enter();
  try {
    if (!IsOpen()) throw EInOutError(Format("Compound file \"%s\" not open.", {FFileName}), 0);
    if (FReadOnly) throw EInOutError(Format("Compound file \"%s\" not open for writing.", {FFileName}), 0);
    TClient& c = ClientSlot(Client);
    if (c.WriteCount > 0) {
      CountUp(c.WriteCount);
      return true;
    }
    if (!AnyClient(false, Client)) {
      if (LockState() == CompoundWriteLocked) {
        CountUp(c.WriteCount);
        try {
          if (FNeedsReload) CheckForChanges();
        } catch (...) {  // undoes what it must whatever failed, and passes the failure on
          --c.WriteCount;
          throw;
        }
        return true;
      }
      if (LockState() == CompoundReadLocked) {
        UnlockRange(false);
        FLockState = CompoundUnlocked;
      }
      if (LockRange(true)) {
        FLockState = CompoundWriteLocked;
        CountUp(c.WriteCount);
        try {
          RecoverJournal(true);
          CheckForChanges();
          SetChangeCounter(int32_t(uint32_t(GetChangeCounter()) + 1));
        } catch (...) {  // undoes what it must whatever failed, and passes the failure on
          --c.WriteCount;
          if (!AnyClient(false, 0)) DropLock();
          throw;
        }
        return true;
      }
      // The read bracket this client is in goes on under a read lock.
      if (c.ReadCount > 0) {
        if (!LockRange(false)) throw EcvCompoundFileError(std::string("Could not downgrade compound file locking"));
        FLockState = CompoundReadLocked;
        CheckForChanges();
      }
    }
  } catch (...) {  // undoes what it must whatever failed, and passes the failure on
    FLock.Leave();
    throw;
  }
  FLock.Leave();
  return false;
}

void TcvCompoundFileImpl::EndRead(int32_t Client) { EndBracket(Client, false); }

void TcvCompoundFileImpl::EndWrite(int32_t Client) { EndBracket(Client, true); }

void TcvCompoundFileImpl::EndBracket(int32_t Client, bool Write) {
  FLock.Enter();
  int16_t* count = nullptr;
  try {
    TClient& c = ClientSlot(Client);
    count = Write ? &c.WriteCount : &c.ReadCount;
  } catch (...) {  // undoes what it must whatever failed, and passes the failure on
    FLock.Leave();
    throw;
  }
  if (*count <= 0) {
    FLock.Leave();
    throw EcvCompoundFileError(
        std::string(Write ? "EndWrite without BeginWrite called." : "EndRead without BeginRead called."));
  }
  --*count;
  // Once for this call, once for the bracket's begin.
  FLock.Leave();
  FLock.Leave();
}

void TcvCompoundFileImpl::CommitAndRelease() {
  if (LockState() == CompoundWriteLocked && !AnyClient(true, 0))
    EndWriting();
  else if (LockState() == CompoundReadLocked && !AnyClient(false, 0))
    EndReading();
}

void TcvCompoundFileImpl::EndWriting() {
  FlushAll();
  UnlockRange(true);
  FLockState = CompoundUnlocked;
  if (AnyClient(false, 0)) {
    if (!LockRange(false)) throw EcvCompoundFileError(std::string("Could not downgrade compound file locking"));
    FLockState = CompoundReadLocked;
    CheckForChanges();
  }
}

void TcvCompoundFileImpl::EndReading() {
  UnlockRange(false);
  FLockState = CompoundUnlocked;
}

void TcvCompoundFileImpl::DropLock() {
  if (LockState() == CompoundWriteLocked) {
    DiscardChanges();
    UnlockRange(true);
  }
  if (LockState() == CompoundReadLocked) UnlockRange(false);
  FLockState = CompoundUnlocked;
}

void TcvCompoundFileImpl::FlushPass() {
  if (LockState() == CompoundUnlocked || !FLock.TryEnter()) return;
  std::exception_ptr failure;
  try {
    if (IsOpen()) CommitAndRelease();
  } catch (...) {  // finishes whatever failed; the failure is passed on after
    failure = std::current_exception();
  }
  FLock.Leave();
  std::lock_guard<std::mutex> guard(FErrorLock);
  FFlushError = failure ? MessageOf(failure) : std::u16string();
}

std::u16string TcvCompoundFileImpl::FlushError() {
  std::lock_guard<std::mutex> guard(FErrorLock);
  return FFlushError;
}

// Locks between processes ---------------------------------------------------

void TcvCompoundFileImpl::LockPause() {
  TimeSource().Sleep(CompoundLockPause + uint32_t(TimeSource().Random(CompoundLockPauseSpread)));
}

bool TcvCompoundFileImpl::LockRange(bool Write) {
  // Nobody else can open an exclusive container.
  if (FExclusive) return true;
  if (Write) {
    for (int32_t retries = 0;; ++retries) {
      if (SysLockRange(FHandle, CompoundLockOffset, CompoundLockBytes, true)) return true;
      if (retries == CompoundLockRetries) return false;
      LockPause();
    }
  }
  constexpr int32_t lastByte = CompoundLockOffset + CompoundLockBytes - 1;
  int32_t byte = std::clamp(FReaderByte, CompoundLockOffset, lastByte);
  for (int32_t retries = 0;;) {
    if (SysLockRange(FHandle, uint64_t(byte), 1, true)) {
      FReaderByte = byte;
      return true;
    }
    if (byte < lastByte) {
      ++byte;
      continue;
    }
    if (retries == CompoundLockRetries) return false;
    LockPause();
    ++retries;
    byte = CompoundLockOffset;
  }
}

void TcvCompoundFileImpl::UnlockRange(bool Write) {
  if (FExclusive) return;
  if (Write)
    SysUnlockRange(FHandle, CompoundLockOffset, CompoundLockBytes);
  else
    SysUnlockRange(FHandle, uint64_t(FReaderByte), 1);
}

// Header and chain table ----------------------------------------------------

int32_t TcvCompoundFileImpl::GetPageCount() {
  return FHeader ? TcvMemory::ReadInt32(FHeader->Data.get(), CompoundPageCountOffset) : 2;
}

void TcvCompoundFileImpl::SetHeaderField(int32_t Offset, int32_t Value) {
  CheckPrecondition(FHeader != nullptr, "Compound file header not loaded");
  TcvMemory::WriteInt32(FHeader->Data.get(), size_t(Offset), Value);
  FHeader->Flags |= PageBufferChanged;
}

int32_t TcvCompoundFileImpl::HeaderField(int32_t Offset) {
  CheckPrecondition(FHeader != nullptr, "Compound file header not loaded");
  return TcvMemory::ReadInt32(FHeader->Data.get(), size_t(Offset));
}

void TcvCompoundFileImpl::SetPageCount(int32_t Value) {
  SetHeaderField(CompoundPageCountOffset, Value);
  // The chain table file always covers the entries of every page.
  if (ChainTableSize(Value) > FChainTable->GetSize()) FChainTable->SetInternalSize(ChainTableSize(Value));
}

int32_t TcvCompoundFileImpl::GetRootSize() { return HeaderField(CompoundRootSizeOffset); }

void TcvCompoundFileImpl::SetRootSize(int32_t Value) {
  if (GetRootSize() != Value) SetHeaderField(CompoundRootSizeOffset, Value);
}

int32_t TcvCompoundFileImpl::GetFreeList() { return HeaderField(CompoundFreeListOffset); }

void TcvCompoundFileImpl::SetFreeList(int32_t Value) { SetHeaderField(CompoundFreeListOffset, Value); }

int32_t TcvCompoundFileImpl::GetChangeCounter() { return HeaderField(CompoundCounterOffset); }

void TcvCompoundFileImpl::SetChangeCounter(int32_t Value) { SetHeaderField(CompoundCounterOffset, Value); }

int32_t TcvCompoundFileImpl::GetChain(int32_t Page) {
  CheckPrecondition(Page >= 0 && Page < GetPageCount(), "Compound file page out of range");
  uint8_t bytes[4];
  if (FChainTable->Read(bytes, 4, ChainTableSize(Page)) != 4) RaiseDamaged("the chain table is cut short");
  return TcvMemory::ReadInt32(bytes, 0);
}

void TcvCompoundFileImpl::SetChain(int32_t Page, int32_t Value) {
  CheckPrecondition(Page >= 0 && Page < GetPageCount(), "Compound file page out of range");
  uint8_t bytes[4];
  TcvMemory::WriteInt32(bytes, 0, Value);
  CheckPrecondition(FChainTable->Write(bytes, 4, ChainTableSize(Page)) == 4, "Chain table shorter than its pages");
}

int32_t TcvCompoundFileImpl::NextPage(int32_t Page) {
  const int32_t next = GetChain(Page);
  if (next < 0) return CompoundEndOfChain;
  if (next < CompoundFirstDataPage || next >= GetPageCount())
    RaiseDamaged(Format("page %d links to page %d of %d", {Page, next, GetPageCount()}));
  return next;
}

// Loading and checking ------------------------------------------------------

void TcvCompoundFileImpl::LoadHeader() {
  FHeader = nullptr;
  FNeedsReload = true;
  if (!FChainTable) {
    FChainTable = new TcvVirtualFile(*this, TcvFileRole::ChainTable, ChainTableSize(2), 0);
    Register(FChainTable);
  }
  FChainTable->Invalidate();
  if (FRoot) FRoot->Invalidate();
  TcvPageBuffer& page0 = FChainTable->TakeBuffer(0, 0);
  FChainTable->SetPinned(page0);
  FHeader = &page0;

  const int32_t pageCount = GetPageCount();
  if (pageCount < 2 || pageCount > CompoundMaxPageCount) RaiseDamaged(Format("page count %d", {pageCount}));
  int64_t fileSize = 0;
  if (!ContainerFiles().GetFileSize(FHandle, fileSize))
    RaiseFileError(Format("Cannot read compound file %s", {FFileName}));
  if (fileSize <= int64_t(pageCount - 1) * P)
    RaiseDamaged(Format("the file ends before page %d of %d", {pageCount - 1, pageCount}));
  FChainTable->SetInternalSize(ChainTableSize(pageCount));

  const int32_t rootSize = GetRootSize();
  if (rootSize <= 0 || rootSize % CompoundEntrySize != 0 || rootSize > int64_t(pageCount - 1) * P)
    RaiseDamaged(Format("root directory size %d", {rootSize}));
  if (!FRoot) {
    FRoot = new TcvVirtualDirectory(*this, TcvFileRole::Root, rootSize, 1);
    Register(FRoot);
  }
  FRoot->SetInternalSize(rootSize);
  ValidateSystemChains();
  FNeedsReload = false;
}

void TcvCompoundFileImpl::ValidateSystemChains() {
  const int32_t pageCount = GetPageCount();
  std::vector<bool> seen(size_t(pageCount), false);
  auto visit = [&](int32_t Page, const char* What) {
    if (seen[size_t(Page)]) RaiseDamaged(Format("page %d is used twice (%s)", {Page, What}));
    seen[size_t(Page)] = true;
  };

  // The chain table: each page's link must already be readable.
  const int64_t tablePages = PagesFor(ChainTableSize(pageCount));
  int32_t page = 0;
  int64_t walked = 1;
  visit(0, "chain table");
  for (;; ++walked) {
    if (ChainTableSize(page) / P >= walked) RaiseDamaged(Format("the chain table links page %d out of order", {page}));
    const int32_t next = NextPage(page);
    if (next < 0) break;
    visit(next, "chain table");
    page = next;
  }
  if (walked < tablePages) RaiseDamaged("the chain table is cut short");

  // The root: exactly the pages its size needs.
  page = 1;
  visit(1, "root directory");
  for (int64_t i = 1; i < PagesFor(GetRootSize()); ++i) {
    page = NextPage(page);
    if (page < 0) RaiseDamaged("the root directory is cut short");
    visit(page, "root directory");
  }
  if (NextPage(page) >= 0) RaiseDamaged("the root directory's chain is longer than its size");

  // The free list.
  page = GetFreeList();
  if (page >= 0 && (page < CompoundFirstDataPage || page >= pageCount))
    RaiseDamaged(Format("the free list starts at page %d of %d", {page, pageCount}));
  for (; page >= 0; page = NextPage(page)) visit(page, "free list");
}

int32_t TcvCompoundFileImpl::CheckChain(int32_t FirstPage, int64_t PageCount, const std::string& What) {
  if (PageCount == 0) {
    if (FirstPage >= 0) RaiseDamaged(What + " has pages but no size");
    return CompoundEndOfChain;
  }
  if (FirstPage < 0) RaiseDamaged(What + " has a size but no pages");
  int32_t page = FirstPage;
  for (int64_t i = 1; i < PageCount; ++i) {
    page = NextPage(page);
    if (page < 0) RaiseDamaged(What + " is shorter than its size");
  }
  if (NextPage(page) >= 0) RaiseDamaged(What + " is longer than its size");
  return page;
}

int32_t TcvCompoundFileImpl::LastPageOf(int32_t FirstPage, int64_t& Pages) {
  Pages = 0;
  if (FirstPage < 0) return CompoundEndOfChain;
  const int32_t pageCount = GetPageCount();
  int32_t page = FirstPage;
  for (Pages = 1;; ++Pages) {
    const int32_t next = NextPage(page);
    if (next < 0) return page;
    if (Pages >= pageCount) RaiseDamaged(Format("the chain from page %d runs in a circle", {FirstPage}));
    page = next;
  }
}

// Pages ---------------------------------------------------------------------

void TcvCompoundFileImpl::ReadPage(int32_t Page, uint8_t* Data) {
  if (auto held = FPending.find(Page); held != FPending.end()) {
    std::copy(held->second.begin(), held->second.end(), Data);
    return;
  }
  ReadDiskPage(Page, Data);
}

void TcvCompoundFileImpl::ReadDiskPage(int32_t Page, uint8_t* Data) {
  std::fill(Data, Data + P, uint8_t(0));
  auto readPart = [&](int32_t From, int32_t Count) {
    if (ContainerFiles().ReadAt(FHandle, Data + From, Count, int64_t(Page) * P + From) < 0)
      RaiseFileError(Format("Cannot read page %d of compound file %s", {Page, FFileName}));
  };
  // Page 0 is read around the lock region, which another process may hold.
  if (Page == 0) {
    readPart(0, CompoundLockOffset);
    readPart(CompoundLockRegionEnd, int32_t(P) - CompoundLockRegionEnd);
  } else {
    readPart(0, int32_t(P));
  }
}

int32_t TcvCompoundFileImpl::FindPage(int32_t FirstPage, int64_t Position) {
  int32_t page = FirstPage;
  for (int64_t rest = Position; page >= 0 && rest >= P; rest -= P) page = NextPage(page);
  return page;
}

int32_t TcvCompoundFileImpl::AllocatePages(int32_t& Last, int32_t Count) {
  CheckPrecondition(Count > 0, "Nothing to allocate");
  // The worst case appends every page and the chain table pages for them.
  if (int64_t(GetPageCount()) + Count + Count / 2048 + 2 > CompoundMaxPageCount)
    throw EInOutError(Format("Compound file %s is full.", {FFileName}), ERROR_DISK_FULL);
  int32_t tail = Last;
  auto link = [&](int32_t Page) {
    if (tail >= 0)
      SetChain(tail, Page);
    else
      Last = Page;
    tail = Page;
  };

  int32_t wanted = Count;
  for (; wanted > 0 && GetFreeList() >= 0; --wanted) {
    const int32_t page = GetFreeList();
    if (page < CompoundFirstDataPage || page >= GetPageCount())
      RaiseDamaged(Format("the free list starts at page %d of %d", {page, GetPageCount()}));
    const int32_t next = NextPage(page);
    SetFreeList(next < 0 ? CompoundNoPage : next);
    link(page);
  }

  if (wanted > 0) {
    // Pages of the chain table file holding its size plus x entries.
    const int64_t tableSize = FChainTable->GetSize();
    auto pagesHolding = [&](int64_t Entries) { return PagesFor(tableSize + 4 * Entries); };
    int32_t grow = 0;
    if (pagesHolding(0) < pagesHolding(wanted + 1))
      for (grow = 1; pagesHolding(0) + grow < pagesHolding(wanted + grow + 1);) ++grow;
    if (grow > 0) {
      int64_t tablePages;
      int32_t tableLast = LastPageOf(0, tablePages);
      for (int32_t i = 0; i < grow; ++i) {
        const int32_t page = GetPageCount();
        SetPageCount(page + 1);
        SetChain(tableLast, page);
        tableLast = page;
      }
      SetChain(tableLast, CompoundEndOfChain);
    }
    for (; wanted > 0; --wanted) {
      const int32_t page = GetPageCount();
      SetPageCount(page + 1);
      link(page);
    }
  }
  SetChain(tail, CompoundEndOfChain);
  return tail;
}

void TcvCompoundFileImpl::FreeChain(int32_t FirstPage) {
  if (FirstPage < 0) return;
  int64_t pages;
  const int32_t last = LastPageOf(FirstPage, pages);
  const int32_t head = GetFreeList();
  SetChain(last, head < 0 ? CompoundNoPage : head);
  SetFreeList(FirstPage);
}

void TcvCompoundFileImpl::TrimFreeTail() {
  const int32_t pageCount = GetPageCount();
  std::vector<bool> free(size_t(pageCount), false);
  int64_t steps = 0;
  for (int32_t page = GetFreeList(); page >= 0; page = NextPage(page)) {
    if (++steps > pageCount) RaiseDamaged("the free list runs in a circle");
    free[size_t(page)] = true;
  }
  int32_t newCount = pageCount;
  while (newCount > CompoundFirstDataPage && free[size_t(newCount) - 1]) --newCount;
  if (newCount == pageCount) return;
  // Cut the pages past the new end out of the list, keeping the order.
  int32_t previous = CompoundEndOfChain;
  for (int32_t page = GetFreeList(); page >= 0;) {
    const int32_t next = NextPage(page);
    if (page >= newCount) {
      const int32_t link = next < 0 ? CompoundNoPage : next;
      if (previous < 0)
        SetFreeList(link);
      else
        SetChain(previous, link);
    } else {
      previous = page;
    }
    page = next;
  }
  SetPageCount(newCount);
}

void TcvCompoundFileImpl::ResizeChain(int32_t& FirstPage, int32_t PageCount) {
  int32_t kept = CompoundEndOfChain;
  int32_t rest = FirstPage;
  int32_t walked = 0;
  for (; walked < PageCount && rest >= 0; ++walked) {
    if (walked >= GetPageCount()) RaiseDamaged(Format("the chain from page %d runs in a circle", {FirstPage}));
    kept = rest;
    rest = NextPage(rest);
  }
  if (rest >= 0) {
    FreeChain(rest);
    if (kept >= 0)
      SetChain(kept, CompoundEndOfChain);
    else
      FirstPage = CompoundEndOfChain;
    TrimFreeTail();
  } else if (walked < PageCount) {
    int32_t last = kept;
    AllocatePages(last, PageCount - walked);
    if (kept < 0) FirstPage = last;
  }
  SetFileEnd(int64_t(GetPageCount()) * P);
  FChainTable->Flush();
}

void TcvCompoundFileImpl::CommitPage(TcvVirtualFile& File, TcvPageBuffer& Buffer) {
  if (Buffer.Flags & PageBufferNew) {
    int64_t pages;
    int32_t last = File.ChainTail(pages);
    if (pages * P != Buffer.Position)
      RaiseDamaged(Format("the chain of the file starting at page %d does not match its size", {File.FirstPage()}));
    const int32_t page = AllocatePages(last, 1);
    Buffer.Page = page;
    Buffer.Flags &= uint8_t(~PageBufferNew);
    File.PageAppended(page);
  }
  if (!WritePage(Buffer.Page, Buffer.Data.get()))
    RaiseFileError(Format("Fatal compound file error: Cannot commit page %d for file starting at page %d",
                          {Buffer.Page, File.FirstPage()}));
  Buffer.Flags &= uint8_t(~PageBufferChanged);
}

void TcvCompoundFileImpl::FlushAll() {
  if (FNeedsReload) return;
  // Files before the directories holding their entries, deepest first.
  std::vector<std::pair<int32_t, TcvVirtualFile*>> files;
  for (int32_t i = FFiles.GetCount() - 1; i >= 2; --i) {
    auto* file = FFiles.GetItemAs<TcvVirtualFile>(i);
    if (!file) continue;
    int32_t depth = 0;
    for (TcvVirtualFile* parent = file->Parent(); parent; parent = parent->Parent()) ++depth;
    files.emplace_back(depth, file);
  }
  std::stable_sort(files.begin(), files.end(), [](const auto& A, const auto& B) { return A.first > B.first; });
  for (auto& [depth, file] : files) file->Flush();
  FRoot->Flush();
  FChainTable->Flush();
  if (!FReadOnly) CommitChanges();
  CheckForChanges();
}

void TcvCompoundFileImpl::CheckForChanges() {
  if (!FNeedsReload) {
    uint8_t bytes[4];
    if (ReadRaw(bytes, 4, CompoundCounterOffset) != 4)
      RaiseFileError(Format("Cannot read compound file %s", {FFileName}));
    if (TcvMemory::ReadInt32(bytes, 0) == GetChangeCounter()) return;
  }
  Reload();
}

void TcvCompoundFileImpl::Reload() {
  for (int32_t i = FFiles.GetCount() - 1; i >= 2; --i)
    if (auto* file = FFiles.GetItemAs<TcvVirtualFile>(i)) file->Invalidate();
  LoadHeader();
}

// Atomic commits ------------------------------------------------------------

namespace {

uint32_t JournalChecksum(uint32_t Salt, const uint8_t* Bytes, size_t Count) {
  uint32_t sum = 2166136261u ^ Salt;
  for (size_t i = 0; i < Count; ++i) sum = (sum ^ Bytes[i]) * 16777619u;
  return sum;
}

}  // namespace

void TcvCompoundFileImpl::BeginChanges() {
  if (FChanging) return;
  if (!ContainerFiles().GetFileSize(FHandle, FOldSize))
    RaiseFileError(Format("Cannot read compound file %s", {FFileName}));
  FChanging = true;
}

int32_t TcvCompoundFileImpl::ReadRaw(uint8_t* Data, int32_t Count, int64_t Position) {
  if (auto held = FPending.find(int32_t(Position / P)); held != FPending.end()) {
    std::copy_n(held->second.begin() + Position % P, Count, Data);
    return Count;
  }
  return ContainerFiles().ReadAt(FHandle, Data, Count, Position);
}

bool TcvCompoundFileImpl::WritePage(int32_t Page, const uint8_t* Data) {
  BeginChanges();
  // A page past the old end holds nothing a rollback needs.
  if (int64_t(Page) * P >= FOldSize || FJournaled.count(Page) > 0) {
    FPending.erase(Page);
    return ContainerFiles().WriteAt(FHandle, Data, int32_t(P), int64_t(Page) * P) == int32_t(P);
  }
  FPending[Page].assign(Data, Data + P);
  if (FPending.size() >= CompoundPendingPages) {
    JournalPending();
    WritePending();
    FPending.clear();
  }
  return true;
}

void TcvCompoundFileImpl::SetFileEnd(int64_t Size) {
  BeginChanges();
  int64_t current = 0;
  if (!ContainerFiles().GetFileSize(FHandle, current))
    RaiseFileError(Format("Cannot read compound file %s", {FFileName}));
  // A shrink waits for the commit: the pages cut off may be the old ones.
  if (Size < current) {
    FShrink = true;
  } else if (Size > current && !ContainerFiles().SetEndOfFile(FHandle, Size)) {
    RaiseFileError(Format("Fatal compound file error: Cannot set the size of %s", {FFileName}));
  }
}

void TcvCompoundFileImpl::JournalPending() {
  std::vector<int32_t> pages;
  for (const auto& held : FPending)
    if (FJournaled.count(held.first) == 0) pages.push_back(held.first);
  if (pages.empty()) return;
  const bool fresh = !FJournalMade;
  std::vector<uint8_t> bytes;
  if (fresh) {
    FJournal = ContainerFiles().Open(JournalName(), TFileAccess::ReadWrite, TFileShare::DenyNone,
                                     TFileDisposition::CreateAlways);
    if (FJournal == InvalidFileHandle) RaiseFileError(Format("Cannot create the journal of %s", {FFileName}));
    FJournalMade = true;
    FJournalSalt = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (uint32_t(GetChangeCounter()) * 2654435761u);
    bytes.assign(size_t(CompoundJournalHeaderSize), 0);
    TcvMemory::WriteInt32(bytes.data(), 0, int32_t(CompoundJournalMagic));
    TcvMemory::WriteInt32(bytes.data(), 4, 1);
    TcvMemory::WriteInt32(bytes.data(), 8, int32_t(FJournalSalt));
    TcvMemory::WriteInt32(bytes.data(), 12, CompoundPageSize);
    TcvMemory::WriteInt64(bytes.data(), 16, FOldSize);
    TcvMemory::WriteInt32(bytes.data(), 24, int32_t(JournalChecksum(0, bytes.data(), 24)));
    FJournalEnd = 0;
  }
  for (int32_t page : pages) {
    const size_t at = bytes.size();
    bytes.resize(at + size_t(CompoundJournalRecordSize), 0);
    uint8_t* data = bytes.data() + at + 8;
    ReadDiskPage(page, data);
    TcvMemory::WriteInt32(bytes.data() + at, 0, page);
    uint8_t number[4];
    TcvMemory::WriteInt32(number, 0, page);
    const uint32_t sum = JournalChecksum(JournalChecksum(FJournalSalt, number, 4), data, size_t(P));
    TcvMemory::WriteInt32(bytes.data() + at, 4, int32_t(sum));
  }
  if (ContainerFiles().WriteAt(FJournal, bytes.data(), int32_t(bytes.size()), FJournalEnd) != int32_t(bytes.size()) ||
      !ContainerFiles().Flush(FJournal) || (fresh && !ContainerFiles().FlushDirOf(JournalName())))
    RaiseFileError(Format("Fatal compound file error: Cannot write the journal of %s", {FFileName}));
  FJournalEnd += int64_t(bytes.size());
  FJournaled.insert(pages.begin(), pages.end());
}

void TcvCompoundFileImpl::WritePending() {
  for (const auto& [page, data] : FPending)
    if (ContainerFiles().WriteAt(FHandle, data.data(), int32_t(P), int64_t(page) * P) != int32_t(P))
      RaiseFileError(Format("Fatal compound file error: Cannot commit page %d of %s", {page, FFileName}));
}

void TcvCompoundFileImpl::CommitChanges() {
  if (FChanging) {
    // The old contents first, then the new ones: until the journal is gone
    // the next locker rolls the file back to the last commit.
    JournalPending();
    WritePending();
  }
  if (!ContainerFiles().Flush(FHandle))
    RaiseFileError(Format("Fatal compound file error: Cannot flush %s", {FFileName}));
  if (FJournalMade) {
    if (FJournal != InvalidFileHandle) ContainerFiles().Close(FJournal);
    FJournal = InvalidFileHandle;
    if ((!ContainerFiles().Delete(JournalName()) && ContainerFiles().Exists(JournalName())) ||
        !ContainerFiles().FlushDirOf(JournalName()))
      RaiseFileError(Format("Fatal compound file error: Cannot remove the journal of %s", {FFileName}));
    FJournalMade = false;
  }
  const bool shrink = FShrink;
  FPending.clear();
  FJournaled.clear();
  FChanging = false;
  FShrink = false;
  // Past the commit a longer file is harmless; cut it when it can be.
  int64_t size = 0;
  const int64_t wanted = int64_t(GetPageCount()) * P;
  if (shrink && ContainerFiles().GetFileSize(FHandle, size) && size > wanted)
    ContainerFiles().SetEndOfFile(FHandle, wanted);
}

void TcvCompoundFileImpl::DiscardChanges() {
  if (FChanging) FNeedsReload = FHeader != nullptr;
  FPending.clear();
  FJournaled.clear();
  FChanging = false;
  FShrink = false;
  if (FJournal != InvalidFileHandle) ContainerFiles().Close(FJournal);
  FJournal = InvalidFileHandle;
  FJournalMade = false;
}

bool TcvCompoundFileImpl::RecoverJournal(bool WriteLocked) {
  if (!ContainerFiles().Exists(JournalName())) return true;
  if (WriteLocked) {
    RollBackJournal();
    return true;
  }
  // A journal is only left by a writer that died: nobody writes while this
  // process holds a lock.  Rolling back needs every reader out.
  UnlockRange(false);
  if (!LockRange(true)) return false;
  try {
    if (ContainerFiles().Exists(JournalName())) RollBackJournal();
  } catch (...) {  // undoes what it must whatever failed, and passes the failure on
    UnlockRange(true);
    throw;
  }
  UnlockRange(true);
  return LockRange(false);
}

void TcvCompoundFileImpl::RollBackJournal() {
  TcvContainerHandle journal(ContainerFiles().Open(JournalName(), TFileAccess::Read, TFileShare::DenyNone,
                                                   TFileDisposition::OpenExisting));
  if (!journal.IsValid()) {
    if (!ContainerFiles().Exists(JournalName())) return;
    RaiseFileError(Format("Cannot open the journal of %s", {FFileName}));
  }
  uint8_t header[CompoundJournalHeaderSize] = {};
  const bool valid = ContainerFiles().ReadAt(journal.Get(), header, CompoundJournalHeaderSize, 0) ==
                         CompoundJournalHeaderSize &&
                     uint32_t(TcvMemory::ReadInt32(header, 0)) == CompoundJournalMagic &&
                     TcvMemory::ReadInt32(header, 4) == 1 && TcvMemory::ReadInt32(header, 12) == CompoundPageSize &&
                     uint32_t(TcvMemory::ReadInt32(header, 24)) == JournalChecksum(0, header, 24);
  // Without a whole header no page was overwritten yet: the file is as the
  // last commit left it.
  if (valid) {
    const uint32_t salt = uint32_t(TcvMemory::ReadInt32(header, 8));
    const int64_t oldSize = TcvMemory::ReadInt64(header, 16);
    TFileHandle target = FHandle;
    std::unique_ptr<TcvContainerHandle> writable;
    if (FReadOnly) {
      writable = std::make_unique<TcvContainerHandle>(ContainerFiles().Open(
          FFileName, TFileAccess::ReadWrite, TFileShare::DenyNone, TFileDisposition::OpenExisting));
      if (!writable->IsValid())
        RaiseFileError(Format("Compound file %s must be rolled back but cannot be written", {FFileName}));
      target = writable->Get();
    }
    std::vector<uint8_t> record(static_cast<size_t>(CompoundJournalRecordSize));
    // Records stop at the first one that did not reach the disk whole: its
    // page, and every later one, was never overwritten.
    for (int64_t at = CompoundJournalHeaderSize;; at += CompoundJournalRecordSize) {
      if (ContainerFiles().ReadAt(journal.Get(), record.data(), CompoundJournalRecordSize, at) !=
          CompoundJournalRecordSize)
        break;
      const int32_t page = TcvMemory::ReadInt32(record.data(), 0);
      const uint8_t* data = record.data() + 8;
      if (page < 0 || int64_t(page) * P >= oldSize ||
          uint32_t(TcvMemory::ReadInt32(record.data(), 4)) !=
              JournalChecksum(JournalChecksum(salt, record.data(), 4), data, size_t(P)))
        break;
      auto writePart = [&](int32_t From, int32_t Count) {
        if (ContainerFiles().WriteAt(target, data + From, Count, int64_t(page) * P + From) != Count)
          RaiseFileError(Format("Cannot roll back page %d of compound file %s", {page, FFileName}));
      };
      if (page == 0) {
        writePart(0, CompoundLockOffset);
        writePart(CompoundLockRegionEnd, int32_t(P) - CompoundLockRegionEnd);
      } else {
        writePart(0, int32_t(P));
      }
    }
    if (!ContainerFiles().SetEndOfFile(target, oldSize) || !ContainerFiles().Flush(target))
      RaiseFileError(Format("Cannot roll back compound file %s", {FFileName}));
  }
  journal.Close();
  if ((!ContainerFiles().Delete(JournalName()) && ContainerFiles().Exists(JournalName())) ||
      !ContainerFiles().FlushDirOf(JournalName()))
    RaiseFileError(Format("Cannot remove the journal of %s", {FFileName}));
  if (FHeader) FNeedsReload = true;
}

// Files ---------------------------------------------------------------------

void TcvCompoundFileImpl::Register(TcvVirtualFile* File) {
  for (int32_t i = 2; i < FFiles.GetCount(); ++i)
    if (!FFiles.GetItem(i)) {
      FFiles.SetItem(i, File);
      return;
    }
  FFiles.Add(File);
}

void TcvCompoundFileImpl::FreeFile(TcvVirtualFile* File) {
  const int32_t index = FFiles.IndexOf(File);
  if (index >= 0) FFiles.SetItem(index, nullptr);
}

void TcvCompoundFileImpl::DropFile(TcvVirtualFile* File) {
  if (File->UseCount() > 0 || File->IsDirectory() || File->Role() != TcvFileRole::Entry) return;
  if (File->HasChanges()) File->Flush();
  FreeFile(File);
}

void TcvCompoundFileImpl::FreeAllFiles() {
  FHeader = nullptr;
  FChainTable = nullptr;
  FRoot = nullptr;
  FFiles.Clear();
}

void TcvCompoundFileImpl::ReleaseFile(TcvVirtualFile* File) {
  if (File->ReleaseUse() > 0) return;
  CommitAndRelease();
  DropFile(File);
}

TcvVirtualFile* TcvCompoundFileImpl::FindChild(TcvVirtualDirectory& Directory, const std::string& Name) {
  const int32_t index = Directory.FindName(Name);
  if (index < 0) return nullptr;
  for (int32_t i = 2; i < FFiles.GetCount(); ++i) {
    auto* file = FFiles.GetItemAs<TcvVirtualFile>(i);
    if (file && file->Parent() == &Directory && file->EntryIndex() == index) return file;
  }
  TcvDirEntry entry;
  Directory.ReadEntry(index, entry);
  TcvVirtualFile* file = entry.IsDirectory() ? new TcvVirtualDirectory(Directory, index)
                                             : new TcvVirtualFile(Directory, index);
  Register(file);
  try {
    file->GetSize();
  } catch (...) {  // undoes what it must whatever failed, and passes the failure on
    FreeFile(file);
    throw;
  }
  return file;
}

TcvVirtualDirectory* TcvCompoundFileImpl::GetDirectory(const std::string& Path) {
  const std::string path = WithoutTrailingDelimiter(Path);
  if (IsRootPath(path)) return FRoot;
  TcvVirtualDirectory* directory = FRoot;
  for (size_t start = path.front() == Delimiter ? 1 : 0; start <= path.size();) {
    size_t end = path.find(Delimiter, start);
    if (end == std::string::npos) end = path.size();
    const std::string name = CompoundEntryName(std::string_view(path).substr(start, end - start));
    if (name.empty()) throw EInOutError(Format("\"%s\" is an invalid directory name", {Path}), ERROR_INVALID_NAME);
    TcvVirtualFile* child = FindChild(*directory, name);
    if (!child || !child->IsDirectory()) return nullptr;
    directory = static_cast<TcvVirtualDirectory*>(child);
    start = end + 1;
  }
  return directory;
}

TcvVirtualFile* TcvCompoundFileImpl::GetFile(const std::string& Path) {
  if (IsRootPath(Path)) return FRoot;
  TcvVirtualDirectory* directory = GetDirectory(CompoundFileDir(Path));
  const std::string name = CompoundEntryName(CompoundFileName(Path));
  if (!directory || name.empty()) return nullptr;
  return FindChild(*directory, name);
}

// Directory operations ------------------------------------------------------

int32_t TcvCompoundFileImpl::CreateDir(const std::string& Path, int32_t Client) {
  TcvCompoundBracket bracket(*this, Client, true);
  if (!bracket.Begun()) return -ERROR_SHARING_VIOLATION;
  const std::string path = WithoutTrailingDelimiter(Path);
  if (IsRootPath(path)) return -ERROR_ALREADY_EXISTS;
  TcvVirtualDirectory* parent = GetDirectory(CompoundFileDir(path));
  const std::string name = CompoundEntryName(CompoundFileName(path));
  if (!parent || name.empty()) return -ERROR_PATH_NOT_FOUND;
  if (parent->FindName(name) >= 0) return -ERROR_ALREADY_EXISTS;
  parent->AddEntry(name, 1, CompoundEndOfChain);
  return 0;
}

int32_t TcvCompoundFileImpl::CreateFile(const std::string& Path, int32_t Client) {
  TcvCompoundBracket bracket(*this, Client, true);
  if (!bracket.Begun()) return -ERROR_SHARING_VIOLATION;
  if (TcvVirtualFile* file = GetFile(Path)) {
    // Emptying a directory would lose everything below it.
    if (file->IsDirectory()) return -ERROR_ACCESS_DENIED;
    if (file->UseCount() > 0) return -ERROR_SHARING_VIOLATION;
    file->SetSize(0);
    return 0;
  }
  TcvVirtualDirectory* parent = GetDirectory(CompoundFileDir(Path));
  if (!parent) return -ERROR_PATH_NOT_FOUND;
  const std::string name = CompoundEntryName(CompoundFileName(Path));
  if (name.empty()) return -ERROR_INVALID_NAME;
  parent->AddEntry(name, 0, CompoundEndOfChain);
  FindChild(*parent, name);
  return 0;
}

void TcvCompoundFileImpl::RemoveEntryOf(TcvVirtualFile* File) {
  TcvVirtualDirectory* parent = File->Parent();
  const int32_t index = File->EntryIndex();
  File->SetSize(0);
  FreeFile(File);
  parent->DeleteEntry(index);
}

int32_t TcvCompoundFileImpl::DeleteFile(const std::string& Path, int32_t Client) {
  TcvCompoundBracket bracket(*this, Client, true);
  if (!bracket.Begun()) return -ERROR_SHARING_VIOLATION;
  TcvVirtualFile* file = GetFile(Path);
  if (!file) return -ERROR_FILE_NOT_FOUND;
  // A directory goes with RemoveDir, once it is empty.
  if (file->IsDirectory()) return -ERROR_ACCESS_DENIED;
  if (file->UseCount() > 0) return -ERROR_SHARING_VIOLATION;
  RemoveEntryOf(file);
  return 0;
}

int32_t TcvCompoundFileImpl::RemoveDir(const std::string& Path, int32_t Client) {
  TcvCompoundBracket bracket(*this, Client, true);
  if (!bracket.Begun()) return -ERROR_SHARING_VIOLATION;
  const std::string path = WithoutTrailingDelimiter(Path);
  if (IsRootPath(path)) return -ERROR_FILE_NOT_FOUND;
  TcvVirtualFile* file = GetFile(path);
  if (!file || !file->IsDirectory() || !static_cast<TcvVirtualDirectory*>(file)->IsEmpty())
    return -ERROR_FILE_NOT_FOUND;
  RemoveEntryOf(file);
  return 0;
}

int32_t TcvCompoundFileImpl::RenameFile(const std::string& OldPath, const std::string& NewPath, int32_t Client) {
  const std::string oldPath = Anchored(OldPath);
  const std::string newPath = Anchored(NewPath);
  if (!SameText(CompoundFileDir(oldPath), CompoundFileDir(newPath))) return -1;
  TcvCompoundBracket bracket(*this, Client, true);
  if (!bracket.Begun()) return -ERROR_SHARING_VIOLATION;
  TcvVirtualFile* file = GetFile(oldPath);
  if (!file || file == FRoot) return -ERROR_FILE_NOT_FOUND;
  if (file->UseCount() > 0) return -ERROR_SHARING_VIOLATION;
  const std::string name = CompoundEntryName(CompoundFileName(newPath));
  if (name.empty()) return -ERROR_INVALID_NAME;
  // Two entries of one name would hide each other.
  const int32_t taken = file->Parent()->FindName(name);
  if (taken >= 0 && taken != file->EntryIndex()) return -ERROR_ALREADY_EXISTS;
  file->Rename(name);
  DropFile(file);
  return 0;
}

void TcvCompoundFileImpl::FillFindRec(TcvVirtualDirectory& Directory, int32_t Index, TcvFindFileRec& Rec) {
  TcvDirEntry entry;
  Directory.ReadEntry(Index, entry);
  if (entry.Size < 0) RaiseDamaged(Format("entry %s has the size %d", {entry.Name, entry.Size}));
  Rec.Time = DateTimeToFileDate(entry.Modified);
  Rec.Size = entry.Size;
  Rec.Attr = entry.IsDirectory() ? faDirectory : 0;
  Rec.Name = entry.Name;
  Rec.EntryIndex = Index;
}

int32_t TcvCompoundFileImpl::FindFirst(const std::string& Pattern, int32_t Attr, TcvFindFileRec& Rec,
                                       int32_t Client) {
  TcvCompoundBracket bracket(*this, Client, false);
  if (!bracket.Begun()) return -ERROR_SHARING_VIOLATION;
  Rec.Directory = nullptr;
  Rec.EntryIndex = -1;
  Rec.Pattern.clear();
  if (IsRootPath(Pattern)) {
    if ((Attr & faDirectory) == 0) return 0;
    Rec.Time = 0;
    Rec.Size = FRoot->GetSize();
    Rec.Attr = faDirectory;
    Rec.Name.clear();
    return 1;
  }
  TcvVirtualDirectory* directory = GetDirectory(CompoundFileDir(Pattern));
  if (!directory) return -ERROR_PATH_NOT_FOUND;
  std::string pattern = CompoundFileName(Pattern).substr(0, 255);
  if (pattern.empty()) return 0;
  // A name is looked for as an entry keeps it.
  if (pattern.front() != '*') pattern = CompoundEntryName(pattern);
  Rec.Directory = directory;
  Rec.Pattern = pattern;
  const int32_t index = directory->FindEntry(pattern, 0);
  if (index < 0) return 0;
  FillFindRec(*directory, index, Rec);
  return 1;
}

int32_t TcvCompoundFileImpl::FindNext(TcvFindFileRec& Rec, int32_t Client) {
  TcvCompoundBracket bracket(*this, Client, false);
  if (!bracket.Begun()) return -ERROR_SHARING_VIOLATION;
  // The record may come from another search, or outlive its directory.
  const int32_t slot = Rec.Directory ? FFiles.IndexOf(Rec.Directory) : -1;
  if (slot < 0 || Rec.Pattern.empty() || Rec.EntryIndex == INT32_MAX) return 0;
  auto* file = FFiles.GetItemAs<TcvVirtualFile>(slot);
  if (!file->IsDirectory()) return 0;
  auto* directory = static_cast<TcvVirtualDirectory*>(file);
  const int32_t index = directory->FindEntry(Rec.Pattern, std::max(Rec.EntryIndex + 1, 0));
  if (index < 0) return 0;
  FillFindRec(*directory, index, Rec);
  return 1;
}

// Brackets for a scope ------------------------------------------------------

TcvCompoundBracket::TcvCompoundBracket(TcvCompoundFileImpl& Container, int32_t Client, bool Write)
    : FContainer(Container), FClient(Client), FWrite(Write) {
  FBegun = Write ? Container.BeginWrite(Client) : Container.BeginRead(Client);
}

TcvCompoundBracket::~TcvCompoundBracket() {
  if (!FBegun) return;
  try {
    if (FWrite)
      FContainer.EndWrite(FClient);
    else
      FContainer.EndRead(FClient);
  } catch (...) {  // a destructor lets nothing escape
  }
}
