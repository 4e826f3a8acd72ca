// The compound file: a whole database in one operating-system file.
//
// TcvCompoundFileImpl is one open container.  It keeps the page layer (the
// header, the page chain table, the free-page list, page reads and commits),
// the directory operations behind the compound file system, the reader and
// writer protocol between the threads and processes that share the file,
// and the flush thread that commits changes and gives the file back to
// other processes.  The files and directories inside are TcvVirtualFile
// objects (VirtualFile.h); the TcvFileSystem over all this is
// TcvCompoundFileIntf (CompoundFileIntf.h).  CompoundFile.cpp opens with
// the description of the format, the states and the invariants.
//
// Paths inside the container use "\" between their parts; the root is the
// empty path or "\".  Names compare ignoring ASCII case and are kept to 79
// characters.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/CriticalSection.h"
#include "foundation/ObjectList.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/os/Thread.h"

struct TcvFindFileRec;
struct TcvPageBuffer;
class TcvVirtualFile;
class TcvVirtualDirectory;
class TcvCompoundFileImpl;

// A container in doubt: damaged on disk, or a page that could not be
// written or read.
KDB_DECLARE_EXCEPTION(EcvCompoundFileError, Exception);

constexpr int32_t CompoundFileMagic = 0x39E47581;
constexpr int32_t CompoundFileVersion = 1;
constexpr int32_t CompoundPageSize = 8192;
// Header fields: byte offsets in page 0.
constexpr int32_t CompoundHeaderSize = 28;
constexpr int32_t CompoundPageCountOffset = 12;
constexpr int32_t CompoundRootSizeOffset = 16;
constexpr int32_t CompoundFreeListOffset = 20;
constexpr int32_t CompoundCounterOffset = 24;
// Bytes 768 to 777 coordinate the processes; 768 to 1023 are never data.
constexpr int32_t CompoundLockOffset = 768;
constexpr int32_t CompoundLockBytes = 10;
constexpr int32_t CompoundLockRegionEnd = 1024;
constexpr int32_t CompoundChainTableOffset = 1024;
// The end of a chain, and the mark of a free or deleted page reference.
constexpr int32_t CompoundEndOfChain = -1;
constexpr int32_t CompoundNoPage = INT32_MIN;
// Page 0 starts the chain table file, page 1 the root directory; every other
// chain link names a page from 2 up to the page count - 1.
constexpr int32_t CompoundFirstDataPage = 2;
// The chain table file, 1024 + 4 x page count bytes, keeps a 32-bit size.
constexpr int32_t CompoundMaxPageCount = (INT32_MAX - CompoundChainTableOffset) / 4;
// Directory entries.
constexpr int32_t CompoundEntrySize = 109;
constexpr int32_t CompoundMaxName = 79;
// The rollback journal beside the container while a commit runs: the
// container's name with this suffix.  A 32-byte header (magic, version,
// salt, page size, the container's size before the commit, a checksum),
// then records of the page number, a checksum and the page's old bytes.
constexpr const char* CompoundJournalSuffix = "-journal";
constexpr uint32_t CompoundJournalMagic = 0x4A42444B;
constexpr int32_t CompoundJournalHeaderSize = 32;
constexpr int32_t CompoundJournalRecordSize = 8 + CompoundPageSize;
// Old pages held back in memory before their old contents go to the
// journal and they are written in place before the commit.
constexpr size_t CompoundPendingPages = 1024;
// Lock retries between processes, each after 10 to 19 ms.
constexpr int32_t CompoundLockRetries = 100;
constexpr uint32_t CompoundLockPause = 10;
constexpr int32_t CompoundLockPauseSpread = 10;
// The flush thread commits this long after it last looked.
constexpr uint32_t CompoundFlushPeriod = 50;

// LockState: what this process holds on the file.
constexpr uint8_t CompoundUnlocked = 0;
constexpr uint8_t CompoundReadLocked = 1;
constexpr uint8_t CompoundWriteLocked = 2;

// Path text inside the container.  ToCompoundPath turns every "/" into "\".
std::string ToCompoundPath(std::string_view Path);
// The directory part without its trailing "\" (the root keeps "\"), and
// the name after the last "\".
std::string CompoundFileDir(std::string_view Path);
std::string CompoundFileName(std::string_view Path);
// A name as a directory entry keeps it: up to a NUL, at most 79 characters.
std::string CompoundEntryName(std::string_view Name);
// A pattern starting with "*" matches every non-empty name; any other
// matches a name equal to it ignoring ASCII case; the empty pattern
// matches free entries only.
bool CompoundNameMatches(std::string_view Name, std::string_view Pattern);

// Commits a container's changes and unlocks its file about 50 ms after its
// users last looked; a failed commit is kept for FlushError and tried again
// at the next pass, so the thread lives until the container closes.
class TcvCompoundFileThread : public TThread {
public:
  explicit TcvCompoundFileThread(TcvCompoundFileImpl& Container) : FContainer(Container) {}
  ~TcvCompoundFileThread() override;
  // Tells the thread to stop, wakes it and waits for it.
  void Stop();

protected:
  void Execute() override;

private:
  TcvCompoundFileImpl& FContainer;
  std::mutex FWaitLock;
  std::condition_variable FWake;
};

// One open compound file.  Every call into the page layer and the
// directory operations happens inside a bracket (BeginRead / BeginWrite
// and the matching end), which holds the critical section and the
// operating-system lock.
class TcvCompoundFileImpl : public TObject {
public:
  // Read and write counts of one client; -1, -1 marks a free slot.
  struct TClient {
    int16_t ReadCount = -1;
    int16_t WriteCount = -1;
  };

  explicit TcvCompoundFileImpl(const std::string& FileName);
  // Closes the container when still open, swallowing what Close raises.
  ~TcvCompoundFileImpl() override;
  TcvCompoundFileImpl(const TcvCompoundFileImpl&) = delete;
  TcvCompoundFileImpl& operator=(const TcvCompoundFileImpl&) = delete;

  const std::string& FileName() const { return FFileName; }
  int32_t PageSize() const { return CompoundPageSize; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool IsOpen() const { return FHandle != InvalidFileHandle; }
  uint8_t LockState() const { return FLockState.load(); }
  int32_t ReaderByte() const { return FReaderByte; }
  TcvCriticalSection& Section() { return FLock; }

  // Writes a new empty container under FileName (truncating a file of that
  // name that nobody holds open) and brings it and its folder to the disk.
  // Raises EInOutError "Cannot create file %s.".
  void CreateContainer();
  // Opens FileName, checks the header and starts the flush thread.  Raises
  // EInOutError for a file that cannot be opened, locked or read as a
  // container, EcvCompoundFileError for a damaged one.
  void Open();
  // Stops the flush thread, commits, unlocks, frees every file object and
  // closes the file, on every path.  Then raises what went wrong: the
  // failed commit (EcvCompoundFileError) or a bracket still open
  // (EInOutError "Closing compound file with active lock.").
  void Close();

  // The number of a new client (from 1).
  int32_t AddClient();
  // Frees the slot of Client and ends the brackets it left open; returns
  // how many there were.  Commits and unlocks when nobody needs the lock.
  int32_t RemoveClient(int32_t Client);
  // The slots in use.
  int32_t ClientCount();

  // Brackets.  A successful begin holds the critical section until its end;
  // a failed one (another process holds the file, or another client of
  // this thread writes) leaves nothing held.  An end without its begin
  // raises EcvCompoundFileError.
  bool BeginRead(int32_t Client);
  bool BeginWrite(int32_t Client);
  void EndRead(int32_t Client);
  void EndWrite(int32_t Client);
  // With the critical section held: commits and unlocks the file when no
  // client needs the lock, or goes back to a read lock when clients still
  // read.
  void CommitAndRelease();
  // One pass of the flush thread: commits and unlocks when the critical
  // section is free.  A failure is kept for FlushError.
  void FlushPass();
  // The message of the last failed commit of the flush thread; empty after
  // a commit that succeeded.
  std::u16string FlushError();

  // Header fields through the chain table file.
  int32_t GetPageCount();
  void SetPageCount(int32_t Value);
  int32_t GetRootSize();
  void SetRootSize(int32_t Value);
  int32_t GetFreeList();
  void SetFreeList(int32_t Value);
  int32_t GetChangeCounter();
  void SetChangeCounter(int32_t Value);
  // The raw chain entry of Page (0 <= Page < page count).
  int32_t GetChain(int32_t Page);
  void SetChain(int32_t Page, int32_t Value);

  // Page layer, for the files of this container.
  // Reads Page into Data (8192 bytes); bytes past the end of the file read
  // as zeros, and the lock region of page 0 is never read.
  void ReadPage(int32_t Page, uint8_t* Data);
  // The page holding Position in the chain from FirstPage, or a negative
  // value when the chain is shorter.
  int32_t FindPage(int32_t FirstPage, int64_t Position);
  // The next page of Page's chain, -1 at the end; a link outside the data
  // pages raises EcvCompoundFileError.
  int32_t NextPage(int32_t Page);
  // Checks that the chain from FirstPage has exactly PageCount pages;
  // returns its last page (-1 for none).  What names the chain in the
  // message of a damaged container.
  int32_t CheckChain(int32_t FirstPage, int64_t PageCount, const std::string& What);
  // The last page of the chain from FirstPage (-1 for none) and its length.
  int32_t LastPageOf(int32_t FirstPage, int64_t& Pages);
  // Appends Count pages to the chain ending at Last (a new chain when Last
  // is negative, and then Last becomes its first page), from the free list
  // first, then at the end of the file.  Returns the last page taken.
  // Raises EInOutError "Compound file %s is full." when the page count
  // would leave its range.
  int32_t AllocatePages(int32_t& Last, int32_t Count);
  // Puts the chain from FirstPage in front of the free list.
  void FreeChain(int32_t FirstPage);
  // Makes the chain from FirstPage exactly PageCount pages long, shrinks
  // the file past free pages at its end and sets its length.
  void ResizeChain(int32_t& FirstPage, int32_t PageCount);
  // Writes Buffer's page of File, allocating it first when it is new.
  void CommitPage(TcvVirtualFile& File, TcvPageBuffer& Buffer);
  // Writes every changed page, directories before their parents, then the
  // root, the header and the chain table, and brings them to the disk as
  // one atomic commit (the rollback journal).
  void FlushAll();
  // The rollback journal's name.
  std::string JournalName() const { return FFileName + CompoundJournalSuffix; }
  // Reloads when another process changed the file since this one looked.
  void CheckForChanges();
  void Reload();
  [[noreturn]] void RaiseDamaged(const std::string& What);
  // Raises EcvCompoundFileError What + ": " + the operating system's
  // message of its last error.
  [[noreturn]] void RaiseFileError(const std::string& What);

  // Files.
  TcvVirtualFile* ChainTable() const { return FChainTable; }
  TcvVirtualDirectory* Root() const { return FRoot; }
  // The directory at Path, or nil when it or a directory above it is
  // missing.  Raises EInOutError ""%s" is an invalid directory name" for a
  // path with an empty part.
  TcvVirtualDirectory* GetDirectory(const std::string& Path);
  // The one object of the entry at Path (made and registered on first use),
  // or nil when there is none.
  TcvVirtualFile* GetFile(const std::string& Path);
  // Lowers the use count; at 0 the container commits when nobody needs the
  // lock, and the object is written and freed.  Critical section held.
  void ReleaseFile(TcvVirtualFile* File);

  // Directory operations, each in a bracket of Client: 0 or the negated
  // operating-system error code.
  int32_t CreateDir(const std::string& Path, int32_t Client);
  int32_t CreateFile(const std::string& Path, int32_t Client);
  int32_t DeleteFile(const std::string& Path, int32_t Client);
  int32_t RemoveDir(const std::string& Path, int32_t Client);
  int32_t RenameFile(const std::string& OldPath, const std::string& NewPath, int32_t Client);
  // 1 found, 0 nothing found, or the negated error code.
  int32_t FindFirst(const std::string& Pattern, int32_t Attr, TcvFindFileRec& Rec, int32_t Client);
  int32_t FindNext(TcvFindFileRec& Rec, int32_t Client);

private:
  friend class TcvCompoundFileThread;

  // Operating-system locks between processes; true when held.
  bool LockRange(bool Write);
  void UnlockRange(bool Write);
  // Sleeps 10 to 19 ms on the time source.
  static void LockPause();
  void EndBracket(int32_t Client, bool Write);
  void EndWriting();
  void EndReading();
  // Gives up the operating-system lock whatever the brackets say.
  void DropLock();
  TClient& ClientSlot(int32_t Client);
  bool AnyClient(bool Writing, int32_t Except);
  // Reads and checks the header, the chain table, the root chain and the
  // free list; pins page 0.
  void LoadHeader();
  void ValidateSystemChains();
  // Registers File in the first free slot of Files.
  void Register(TcvVirtualFile* File);
  // Frees File (its buffers unwritten) and empties its slot.
  void FreeFile(TcvVirtualFile* File);
  // Writes File when it holds changes, then frees it unless a handle or a
  // child object still uses it.
  void DropFile(TcvVirtualFile* File);
  void FreeAllFiles();
  // Empties File, frees it and marks its entry free.
  void RemoveEntryOf(TcvVirtualFile* File);
  // Takes the free pages at the end of the file off the free list and the
  // page count.
  void TrimFreeTail();
  int32_t HeaderField(int32_t Offset);
  // The commit's page layer.  Pages that the container held before this
  // write lock are held back (Pending) until their old contents are in the
  // journal; new pages past the old end are written at once.
  void BeginChanges();
  // False when the page could not be written.
  bool WritePage(int32_t Page, const uint8_t* Data);
  // The page as the disk holds it (the lock region of page 0 and what lies
  // past the end read as zeros).
  void ReadDiskPage(int32_t Page, uint8_t* Data);
  // Bytes of one page as this write lock sees them; the count read or -1.
  int32_t ReadRaw(uint8_t* Data, int32_t Count, int64_t Position);
  void SetFileEnd(int64_t Size);
  // Old contents of every held-back page not yet journaled to the journal,
  // synced (with the folder when the journal is new).
  void JournalPending();
  void WritePending();
  // Brings the changes to the disk and removes the journal: the commit.
  void CommitChanges();
  // Forgets the changes of this write lock (the disk keeps the last commit,
  // or a journal for the next locker to roll back).
  void DiscardChanges();
  // After taking a lock: rolls back a journal a dead writer left.  With
  // only a read lock held it takes the write lock for the while; false when
  // it cannot (another process holds the file).
  bool RecoverJournal(bool WriteLocked);
  void RollBackJournal();
  void SetHeaderField(int32_t Offset, int32_t Value);
  // The object of entry Name of Directory, made and checked on first use;
  // nil when there is no such entry.
  TcvVirtualFile* FindChild(TcvVirtualDirectory& Directory, const std::string& Name);
  void FillFindRec(TcvVirtualDirectory& Directory, int32_t Index, TcvFindFileRec& Rec);

  std::string FFileName;
  TFileHandle FHandle = InvalidFileHandle;
  TcvVirtualFile* FChainTable = nullptr;
  TcvVirtualDirectory* FRoot = nullptr;
  // Page 0 in the chain table file's pinned buffer; nil while not loaded.
  TcvPageBuffer* FHeader = nullptr;
  // The last load failed: the next bracket loads again.
  bool FNeedsReload = false;
  // Every open file object; slot 0 the chain table, slot 1 the root.
  TcvObjectList FFiles{true};
  std::vector<TClient> FClients;
  int32_t FReaderByte = CompoundLockOffset;
  std::atomic<uint8_t> FLockState{CompoundUnlocked};
  bool FReadOnly = false;
  bool FExclusive = false;
  TcvCriticalSection FLock;
  std::unique_ptr<TcvCompoundFileThread> FFlushThread;
  std::mutex FErrorLock;
  std::u16string FFlushError;
  // The changes of this write lock.
  bool FChanging = false;
  int64_t FOldSize = 0;
  bool FShrink = false;
  std::map<int32_t, std::vector<uint8_t>> FPending;
  std::set<int32_t> FJournaled;
  TFileHandle FJournal = InvalidFileHandle;
  bool FJournalMade = false;
  int64_t FJournalEnd = 0;
  uint32_t FJournalSalt = 0;
};

// Runs a read or write bracket of one client for its scope.
class TcvCompoundBracket {
public:
  TcvCompoundBracket(TcvCompoundFileImpl& Container, int32_t Client, bool Write);
  ~TcvCompoundBracket();
  TcvCompoundBracket(const TcvCompoundBracket&) = delete;
  TcvCompoundBracket& operator=(const TcvCompoundBracket&) = delete;
  // False when the bracket could not begin.
  bool Begun() const { return FBegun; }

private:
  TcvCompoundFileImpl& FContainer;
  int32_t FClient;
  bool FWrite;
  bool FBegun;
};
