#include "platform/os/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>

#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/classlib/NameCrossing.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileTemps.h"
#include "platform/os/SysError.h"

namespace {

// Linux positions of the lock space (all below 2^63).
constexpr int64_t kDataLimit = int64_t(1) << 62;          // data and low locks: [0, 2^62)
constexpr uint64_t kHighWindowsLength = uint64_t(1) << 61;  // top 2^61 of Windows offsets ...
constexpr uint64_t kHighWindowsStart = 0 - kHighWindowsLength;
constexpr int64_t kHighLinuxStart = kDataLimit;  // ... go to [2^62, 2^62 + 2^61)

// Sentinel bytes of the share modes, above both ranges.
constexpr off_t kGateByte = off_t(0x7000000000000000);
constexpr off_t kOpenByte = kGateByte + 1;
constexpr off_t kReadAccessByte = kGateByte + 2;
constexpr off_t kWriteAccessByte = kGateByte + 3;
constexpr off_t kDenyReadByte = kGateByte + 4;
constexpr off_t kDenyWriteByte = kGateByte + 5;

// The one place where Windows lock offsets become Linux positions.
bool MapLockRange(uint64_t Offset, uint64_t Length, off_t& Start, off_t& Len) {
  if (Length == 0) return false;
  if (Offset < uint64_t(kDataLimit)) {
    if (Length > uint64_t(kDataLimit) - Offset) return false;
    Start = off_t(Offset);
  } else if (Offset >= kHighWindowsStart) {
    uint64_t rel = Offset - kHighWindowsStart;
    if (Length > kHighWindowsLength - rel) return false;
    Start = off_t(kHighLinuxStart + int64_t(rel));
  } else {
    return false;
  }
  Len = off_t(Length);
  return true;
}

int LockCall(int Fd, int Cmd, short Type, off_t Start, off_t Len) {
  struct flock fl = {};
  fl.l_type = Type;
  fl.l_whence = SEEK_SET;
  fl.l_start = Start;
  fl.l_len = Len;
  int rc;
  do {
    rc = fcntl(Fd, Cmd, &fl);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// True when a handle other than Fd's holds a lock on the range that
// conflicts with a lock of Type.  An error of the probe counts as a
// conflict, so a read never passes a lock it could not see.
bool LockedElsewhere(int Fd, short Type, off_t Start, off_t Len) {
  struct flock fl = {};
  fl.l_type = Type;
  fl.l_whence = SEEK_SET;
  fl.l_start = Start;
  fl.l_len = Len;
  if (fcntl(Fd, F_OFD_GETLK, &fl) < 0) return true;
  return fl.l_type != F_UNLCK;
}

bool SameInode(int Fd, const std::string& Path) {
  struct stat open, named;
  if (fstat(Fd, &open) != 0 || stat(Path.c_str(), &named) != 0) return false;
  return open.st_nlink > 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Guards the short work that every transfer and lock call does (the handle
// lookup; a handle's few ranges and their lock call): taking it uncontended
// costs one atomic exchange, where a mutex costs a library call each way.
// Threads rarely share one handle, and a waiter yields.
class TSpinLock {
public:
  void lock() {
    while (FBusy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() { FBusy.clear(std::memory_order_release); }

private:
  std::atomic_flag FBusy = ATOMIC_FLAG_INIT;
};

struct TLockedRange {
  off_t Start;
  off_t Length;
};

class TOpenFile {
public:
  TOpenFile(int Fd, TFileAccess Access, bool FdWritable, bool Exclusive)
      : Fd(Fd), Access(Access), FdWritable(FdWritable), Exclusive(Exclusive) {}
  ~TOpenFile() { close(Fd); }
  bool CanRead() const { return Access != TFileAccess::Write; }
  bool CanWrite() const { return Access != TFileAccess::Read; }

  const int Fd;
  const TFileAccess Access;
  // False when the file could only be opened read-only (no permission).
  const bool FdWritable;
  // Opened denying every other open: no other handle has the file open.
  const bool Exclusive;
  // The path the file was opened by.
  std::string Path;
  TSpinLock RangesLock;
  std::vector<TLockedRange> Ranges;
  // Data bytes any program may lock: [LockableStart, LockableEnd).
  std::atomic<int64_t> LockableStart{0};
  std::atomic<int64_t> LockableEnd{kDataLimit};

  // True when a transfer of Count bytes at Position must look for another
  // handle's lock first.
  bool MayBeLocked(int64_t Position, int32_t Count) const {
    return Position < LockableEnd.load(std::memory_order_relaxed) &&
           LockableStart.load(std::memory_order_relaxed) < Position + Count;
  }
};

// Handles are numbers of our own, never reused while the process runs, so
// a stale handle is refused (6) instead of reaching another file.  The
// descriptor is closed when the last call using it returns.
class THandleTable {
public:
  TFileHandle Add(std::shared_ptr<TOpenFile> File) {
    std::lock_guard<TSpinLock> guard(FLock);
    do {
      FNext = FNext >= INT32_MAX - 4 ? kFirstHandle : FNext + 4;
    } while (FFiles.count(FNext));
    FFiles.emplace(FNext, std::move(File));
    return FNext;
  }

  std::shared_ptr<TOpenFile> Find(TFileHandle Handle) {
    std::lock_guard<TSpinLock> guard(FLock);
    auto it = FFiles.find(Handle);
    if (it == FFiles.end()) return nullptr;
    return it->second;
  }

  std::shared_ptr<TOpenFile> Remove(TFileHandle Handle) {
    std::lock_guard<TSpinLock> guard(FLock);
    auto it = FFiles.find(Handle);
    if (it == FFiles.end()) return nullptr;
    std::shared_ptr<TOpenFile> file = std::move(it->second);
    FFiles.erase(it);
    return file;
  }

private:
  static constexpr TFileHandle kFirstHandle = 0x1000;
  TSpinLock FLock;
  std::unordered_map<TFileHandle, std::shared_ptr<TOpenFile>> FFiles;
  TFileHandle FNext = kFirstHandle;
};

THandleTable& Handles() {
  // Never destroyed: handles may still be closed while the program ends.
  static THandleTable* table = new THandleTable;
  return *table;
}

std::shared_ptr<TOpenFile> FindOpenFile(TFileHandle Handle) {
  std::shared_ptr<TOpenFile> file = Handles().Find(Handle);
  if (!file) FailWith(ERROR_INVALID_HANDLE);
  return file;
}

bool IsReadOnly(const struct stat& St) { return (St.st_mode & S_IWUSR) == 0; }

// Holds the gate byte of one file while a check and what depends on it run.
// A descriptor that could only be opened read-only cannot take the
// exclusive gate; such files cannot be written by us, so only the rare
// race of two openers of a read-only file goes unguarded.
class TGate {
public:
  explicit TGate(int Fd, bool Writable) : FFd(Fd), FHeld(Writable) {
    if (FHeld) FHeld = LockCall(FFd, F_OFD_SETLKW, F_WRLCK, kGateByte, 1) == 0;
  }
  ~TGate() {
    if (FHeld) LockCall(FFd, F_OFD_SETLK, F_UNLCK, kGateByte, 1);
  }
  TGate(const TGate&) = delete;
  TGate& operator=(const TGate&) = delete;

private:
  int FFd;
  bool FHeld;
};

enum class TShareResult { Taken, Conflict, Replaced, Failed };

// Takes the sentinel locks of an open and checks them against every other
// handle of the file.  Own locks are taken before the check, so of two
// openers racing without the gate at least one sees the other.
// Opened is the descriptor's status, taken when it was opened.
TShareResult TakeShareLocks(const TOpenFile& File, TFileShare Share, const std::string& Path,
                            const struct stat& Opened) {
  const bool denyRead = Share == TFileShare::Exclusive || Share == TFileShare::DenyRead;
  const bool denyWrite = Share == TFileShare::Exclusive || Share == TFileShare::DenyWrite;
  struct TSentinel {
    bool Held;
    off_t Byte;
  };
  const TSentinel own[] = {{true, kOpenByte},
                           {File.CanRead(), kReadAccessByte},
                           {File.CanWrite(), kWriteAccessByte},
                           {denyRead, kDenyReadByte},
                           {denyWrite, kDenyWriteByte}};
  // A byte held by another handle that this open cannot live with.
  const TSentinel conflicts[] = {{File.CanRead(), kDenyReadByte},
                                 {File.CanWrite(), kDenyWriteByte},
                                 {denyRead, kReadAccessByte},
                                 {denyWrite, kWriteAccessByte}};

  static_assert(kReadAccessByte == kOpenByte + 1 && kWriteAccessByte == kOpenByte + 2 &&
                kDenyReadByte == kOpenByte + 3 && kDenyWriteByte == kOpenByte + 4);

  TGate gate(File.Fd, File.FdWritable);
  // The sentinels lie side by side in the order of own: a run of held ones
  // is one lock call.
  const size_t count = sizeof(own) / sizeof(own[0]);
  for (size_t first = 0; first < count;) {
    size_t end = first + 1;
    if (own[first].Held) {
      while (end < count && own[end].Held) ++end;
      if (LockCall(File.Fd, F_OFD_SETLK, F_RDLCK, own[first].Byte, off_t(end - first)) != 0) {
        if (errno == EAGAIN || errno == EACCES) return TShareResult::Conflict;
        FailWithErrno();
        return TShareResult::Failed;
      }
    }
    first = end;
  }
  // Mostly no other handle has the file open at all: one probe of every
  // sentinel says so, and only otherwise is each conflict asked for.
  if (LockedElsewhere(File.Fd, F_WRLCK, kOpenByte, kDenyWriteByte - kOpenByte + 1))
    for (const TSentinel& s : conflicts)
      if (s.Held && LockedElsewhere(File.Fd, F_WRLCK, s.Byte, 1)) return TShareResult::Conflict;
  // The name must still lead to the file opened (not deleted meanwhile).
  struct stat named;
  if (stat(Path.c_str(), &named) != 0 || named.st_dev != Opened.st_dev || named.st_ino != Opened.st_ino)
    return TShareResult::Replaced;
  return TShareResult::Taken;
}

bool NeedsTruncation(TFileDisposition Disposition, bool Existed) {
  return Existed && (Disposition == TFileDisposition::CreateAlways ||
                     Disposition == TFileDisposition::TruncateExisting);
}

// One attempt of SysOpenFile; Retry is set when the file changed under it.
TFileHandle OpenOnce(const std::string& Name, TFileAccess Access, TFileShare Share,
                     TFileDisposition Disposition, bool& Retry) {
  Retry = false;
  const bool write = Access != TFileAccess::Read;
  TResolvedName resolved;
  if (!ResolveFileName(Name, resolved)) return InvalidFileHandle;
  const bool existed = resolved.Exists;
  const bool create = Disposition == TFileDisposition::CreateNew || Disposition == TFileDisposition::CreateAlways ||
                      Disposition == TFileDisposition::OpenAlways;
  if (existed && Disposition == TFileDisposition::CreateNew) {
    FailWith(ERROR_FILE_EXISTS);
    return InvalidFileHandle;
  }
  if (!existed && !create) {
    FailWith(ERROR_FILE_NOT_FOUND);
    return InvalidFileHandle;
  }
  if (existed) {
    struct stat st;
    if (resolved.HaveMode) st.st_mode = mode_t(resolved.Mode);
    if ((resolved.HaveMode || stat(resolved.Path.c_str(), &st) == 0) &&
        (S_ISDIR(st.st_mode) || (write && IsReadOnly(st)))) {
      FailWith(ERROR_ACCESS_DENIED);
      return InvalidFileHandle;
    }
  }

  // Read handles open read-write where allowed, so that they can hold
  // exclusive range locks and the gate as on Windows.
  int flags = O_RDWR | O_CLOEXEC | (existed ? 0 : O_CREAT | O_EXCL);
  int fd = open(resolved.Path.c_str(), flags, 0666);
  bool fdWritable = true;
  if (fd < 0 && existed && !write && (errno == EACCES || errno == EROFS || errno == ETXTBSY)) {
    fd = open(resolved.Path.c_str(), O_RDONLY | O_CLOEXEC);
    fdWritable = false;
  }
  if (fd < 0) {
    // Created or deleted by another program since the name was resolved.
    Retry = (errno == EEXIST && Disposition != TFileDisposition::CreateNew) || (errno == ENOENT && existed);
    FailWithErrno();
    return InvalidFileHandle;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    FailWith(ERROR_ACCESS_DENIED);
    return InvalidFileHandle;
  }

  auto file = std::make_shared<TOpenFile>(fd, Access, fdWritable, Share == TFileShare::Exclusive);
  switch (TakeShareLocks(*file, Share, resolved.Path, st)) {
    case TShareResult::Taken: break;
    case TShareResult::Conflict: FailWith(ERROR_SHARING_VIOLATION); return InvalidFileHandle;
    case TShareResult::Replaced: Retry = true; FailWith(ERROR_FILE_NOT_FOUND); return InvalidFileHandle;
    case TShareResult::Failed: return InvalidFileHandle;
  }
  file->Path = std::move(resolved.Path);
  if (NeedsTruncation(Disposition, existed) && ftruncate(fd, 0) != 0) {
    FailWithErrno();
    return InvalidFileHandle;
  }
  const bool reportExisting =
      existed && (Disposition == TFileDisposition::CreateAlways || Disposition == TFileDisposition::OpenAlways);
  SysSetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return Handles().Add(std::move(file));
}

// Opens Path to look at its sentinels; -1 when it cannot be opened at all.
int OpenForProbe(const std::string& Path, bool& Writable) {
  Writable = true;
  int fd = open(Path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY)) {
    Writable = false;
    fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  return fd;
}

enum class TUnusedResult { Done, InUse, Replaced, Failed };

// Runs Action (which deletes or renames the file at Path) only while no
// handle holds the file open; the gate keeps new openers out meanwhile.
template <typename TAction>
TUnusedResult WhileUnused(const std::string& Path, TAction Action) {
  bool writable;
  int fd = OpenForProbe(Path, writable);
  if (fd < 0) return Action() ? TUnusedResult::Done : TUnusedResult::Failed;
  TUnusedResult result;
  {
    TGate gate(fd, writable);
    if (LockedElsewhere(fd, F_WRLCK, kOpenByte, 1))
      result = TUnusedResult::InUse;
    else if (!SameInode(fd, Path))
      result = TUnusedResult::Replaced;
    else
      result = Action() ? TUnusedResult::Done : TUnusedResult::Failed;
  }
  close(fd);
  return result;
}

}  // namespace

bool DecodeOpenMode(uint8_t Mode, TFileAccess& Access, TFileShare& Share) {
  switch (Mode & 0x0F) {
    case 0: Access = TFileAccess::Read; break;
    case 1: Access = TFileAccess::Write; break;
    case 2: Access = TFileAccess::ReadWrite; break;
    default: return false;
  }
  switch (Mode & 0xF0) {
    case 0x00:
    case 0x10: Share = TFileShare::Exclusive; break;
    case 0x20: Share = TFileShare::DenyWrite; break;
    case 0x30: Share = TFileShare::DenyRead; break;
    case 0x40: Share = TFileShare::DenyNone; break;
    default: return false;
  }
  return true;
}

TFileHandle SysOpenFile(const std::string& Name, TFileAccess Access, TFileShare Share,
                        TFileDisposition Disposition) {
  if (Disposition == TFileDisposition::TruncateExisting && Access == TFileAccess::Read) {
    FailWith(ERROR_INVALID_PARAMETER);
    return InvalidFileHandle;
  }
  for (int attempt = 0; attempt < 10; ++attempt) {
    bool retry;
    TFileHandle handle = OpenOnce(Name, Access, Share, Disposition, retry);
    if (handle != InvalidFileHandle || !retry) return handle;
  }
  FailWith(ERROR_SHARING_VIOLATION);
  return InvalidFileHandle;
}

bool SysCloseFile(TFileHandle Handle) {
  if (!Handles().Remove(Handle)) return FailWith(ERROR_INVALID_HANDLE);
  return true;
}

namespace {

// Checks a transfer's arguments; false with the last error set.
bool CheckTransfer(int32_t Count, int64_t Position) {
  if (Count < 0) return FailWith(ERROR_INVALID_PARAMETER);
  if (Position < 0) return FailWith(ERROR_NEGATIVE_SEEK);
  if (Position > kDataLimit - Count) return FailWith(ERROR_INVALID_PARAMETER);
  return true;
}

// The file of Handle, checked for a transfer of Count bytes at Position:
// the arguments, the access and other handles' locks over the range.  Nil
// with the last error set.
// Probe false leaves the look for locks out.
std::shared_ptr<TOpenFile> TransferFile(TFileHandle Handle, int32_t Count, int64_t Position, bool Write,
                                        bool Probe = true) {
  std::shared_ptr<TOpenFile> file = FindOpenFile(Handle);
  if (!file || !CheckTransfer(Count, Position)) return nullptr;
  if (!(Write ? file->CanWrite() : file->CanRead())) return FailWith(ERROR_ACCESS_DENIED), nullptr;
  if (Probe && Count > 0 && file->MayBeLocked(Position, Count) &&
      LockedElsewhere(file->Fd, Write ? F_WRLCK : F_RDLCK, Position, Count))
    return FailWith(ERROR_LOCK_VIOLATION), nullptr;
  return file;
}

}  // namespace

int32_t SysReadAt(TFileHandle Handle, void* Buffer, int32_t Count, int64_t Position) {
  return SysReadAt(Handle, Buffer, Count, Position, true);
}

int32_t SysReadAt(TFileHandle Handle, void* Buffer, int32_t Count, int64_t Position, bool Probe) {
  std::shared_ptr<TOpenFile> file = TransferFile(Handle, Count, Position, false, Probe);
  if (!file) return -1;
  auto* bytes = static_cast<uint8_t*>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    ssize_t n = pread(file->Fd, bytes + done, size_t(Count - done), Position + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailWithErrno(), -1;
    if (n == 0) break;
    done += int32_t(n);
  }
  return done;
}

int32_t SysWriteAt(TFileHandle Handle, const void* Buffer, int32_t Count, int64_t Position) {
  return SysWriteAt(Handle, Buffer, Count, Position, true);
}

int32_t SysWriteAt(TFileHandle Handle, const void* Buffer, int32_t Count, int64_t Position, bool Probe) {
  std::shared_ptr<TOpenFile> file = TransferFile(Handle, Count, Position, true, Probe);
  if (!file) return -1;
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  int32_t done = 0;
  while (done < Count) {
    ssize_t n = pwrite(file->Fd, bytes + done, size_t(Count - done), Position + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailWithErrno(), -1;
    if (n == 0) return FailWith(ERROR_DISK_FULL), -1;
    done += int32_t(n);
  }
  return done;
}

int32_t SysWriteGatherAt(TFileHandle Handle, std::span<const std::span<const uint8_t>> Pieces, int64_t Position) {
  int64_t total = 0;
  for (const std::span<const uint8_t>& piece : Pieces) total += int64_t(piece.size());
  if (total > INT32_MAX) return FailWith(ERROR_INVALID_PARAMETER), -1;
  const auto count = int32_t(total);
  std::shared_ptr<TOpenFile> file = TransferFile(Handle, count, Position, true);
  if (!file) return -1;
  // Up to this many pieces per call; a short write goes on inside the
  // piece it stopped in.
  std::array<iovec, 128> vector;
  size_t piece = 0;
  size_t offset = 0;
  int32_t done = 0;
  while (done < count) {
    int used = 0;
    for (size_t i = piece; i < Pieces.size() && size_t(used) < vector.size(); ++i) {
      const size_t skip = i == piece ? offset : 0;
      if (Pieces[i].size() > skip)
        vector[size_t(used++)] = {const_cast<uint8_t*>(Pieces[i].data()) + skip, Pieces[i].size() - skip};
    }
    const ssize_t n = pwritev(file->Fd, vector.data(), used, Position + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailWithErrno(), -1;
    if (n == 0) return FailWith(ERROR_DISK_FULL), -1;
    done += int32_t(n);
    for (size_t left = size_t(n); left > 0;) {
      const size_t rest = Pieces[piece].size() - offset;
      if (left < rest) {
        offset += left;
        break;
      }
      left -= rest;
      ++piece;
      offset = 0;
    }
  }
  return done;
}

bool SysGetFileSize(TFileHandle Handle, int64_t& Size) {
  std::shared_ptr<TOpenFile> file = FindOpenFile(Handle);
  if (!file) return false;
  struct stat st;
  if (fstat(file->Fd, &st) != 0) return FailWithErrno();
  Size = st.st_size;
  return true;
}

bool SysSetEndOfFile(TFileHandle Handle, int64_t Size) {
  std::shared_ptr<TOpenFile> file = FindOpenFile(Handle);
  if (!file) return false;
  if (!file->CanWrite()) return FailWith(ERROR_ACCESS_DENIED);
  if (Size < 0) return FailWith(ERROR_NEGATIVE_SEEK);
  if (Size > kDataLimit) return FailWith(ERROR_INVALID_PARAMETER);
  int rc;
  do {
    rc = ftruncate(file->Fd, Size);
  } while (rc < 0 && errno == EINTR);
  return rc == 0 || FailWithErrno();
}

bool SysFlushFile(TFileHandle Handle) {
  std::shared_ptr<TOpenFile> file = FindOpenFile(Handle);
  if (!file) return false;
  return fdatasync(file->Fd) == 0 || FailWithErrno();
}

bool SysLockRange(TFileHandle Handle, uint64_t Offset, uint64_t Length, bool Exclusive) {
  std::shared_ptr<TOpenFile> file = FindOpenFile(Handle);
  if (!file) return false;
  off_t start, len;
  if (!MapLockRange(Offset, Length, start, len)) return FailWith(ERROR_INVALID_PARAMETER);
  std::lock_guard<TSpinLock> guard(file->RangesLock);
  // Transfers outside the lockable range do not look for locks there.
  if (start < kDataLimit && (start < file->LockableStart.load() || start + len > file->LockableEnd.load()))
    return FailWith(ERROR_INVALID_PARAMETER);
  for (const TLockedRange& r : file->Ranges)
    if (start < r.Start + r.Length && r.Start < start + len) return FailWith(ERROR_LOCK_VIOLATION);
  short type = Exclusive && file->FdWritable ? F_WRLCK : F_RDLCK;
  if (LockCall(file->Fd, F_OFD_SETLK, type, start, len) != 0) {
    if (errno == EAGAIN || errno == EACCES) return FailWith(ERROR_LOCK_VIOLATION);
    return FailWithErrno();
  }
  file->Ranges.push_back({start, len});
  return true;
}

bool SysUnlockRange(TFileHandle Handle, uint64_t Offset, uint64_t Length) {
  std::shared_ptr<TOpenFile> file = FindOpenFile(Handle);
  if (!file) return false;
  off_t start, len;
  if (!MapLockRange(Offset, Length, start, len)) return FailWith(ERROR_NOT_LOCKED);
  std::lock_guard<TSpinLock> guard(file->RangesLock);
  for (auto it = file->Ranges.begin(); it != file->Ranges.end(); ++it)
    if (it->Start == start && it->Length == len) {
      if (LockCall(file->Fd, F_OFD_SETLK, F_UNLCK, start, len) != 0) return FailWithErrno();
      file->Ranges.erase(it);
      return true;
    }
  return FailWith(ERROR_NOT_LOCKED);
}

bool SysSetLockableRange(TFileHandle Handle, uint64_t Offset, uint64_t Length) {
  std::shared_ptr<TOpenFile> file = FindOpenFile(Handle);
  if (!file) return false;
  if (Offset > uint64_t(kDataLimit) || Length > uint64_t(kDataLimit) - Offset) return FailWith(ERROR_INVALID_PARAMETER);
  // An empty range lies nowhere: no transfer overlaps it.
  const int64_t start = Length == 0 ? 0 : int64_t(Offset);
  const int64_t end = start + int64_t(Length);
  std::lock_guard<TSpinLock> guard(file->RangesLock);
  for (const TLockedRange& r : file->Ranges)
    if (r.Start < kDataLimit && (r.Start < start || r.Start + r.Length > end)) return FailWith(ERROR_LOCK_VIOLATION);
  file->LockableStart.store(start);
  file->LockableEnd.store(end);
  return true;
}

bool SysIsSameFile(TFileHandle Handle, const std::string& Name) {
  std::shared_ptr<TOpenFile> file = FindOpenFile(Handle);
  if (!file) return false;
  TResolvedName resolved;
  if (!ResolveFileName(Name, resolved)) return false;
  if (!resolved.Exists) return FailWith(ERROR_FILE_NOT_FOUND);
  return SameInode(file->Fd, resolved.Path);
}

bool SysDeleteFile(const std::string& Name) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    TResolvedName resolved;
    if (!ResolveFileName(Name, resolved)) return false;
    if (!resolved.Exists) return FailWith(ERROR_FILE_NOT_FOUND);
    struct stat st;
    if (resolved.HaveMode)
      st.st_mode = mode_t(resolved.Mode);
    else if (stat(resolved.Path.c_str(), &st) != 0)
      return FailWithErrno();
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return FailWith(ERROR_ACCESS_DENIED);
    switch (WhileUnused(resolved.Path, [&] { return unlink(resolved.Path.c_str()) == 0 || FailWithErrno(); })) {
      case TUnusedResult::Done: return true;
      case TUnusedResult::InUse: return FailWith(ERROR_SHARING_VIOLATION);
      case TUnusedResult::Failed: return false;
      case TUnusedResult::Replaced: break;
    }
  }
  return FailWith(ERROR_SHARING_VIOLATION);
}

bool SysCloseAndDeleteFile(TFileHandle Handle, const std::string& Name) {
  std::shared_ptr<TOpenFile> file = Handles().Remove(Handle);
  if (!file) return SysDeleteFile(Name);
  // A file held exclusively is open nowhere else, so it may go while still
  // held, without opening it again to probe its sentinels, when Name is the
  // path it was opened by and that path still leads to it.
  struct stat open, named;
  if (file->Exclusive && file->FdWritable && Name == file->Path && fstat(file->Fd, &open) == 0 &&
      open.st_nlink > 0 && stat(Name.c_str(), &named) == 0 && named.st_dev == open.st_dev &&
      named.st_ino == open.st_ino && !IsReadOnly(named))
    return unlink(Name.c_str()) == 0 || FailWithErrno();
  file.reset();
  return SysDeleteFile(Name);
}

namespace {

bool RenameNoReplace(const std::string& From, const std::string& To) {
  if (renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return FailWith(ERROR_ALREADY_EXISTS);
  if (errno != EINVAL) return FailWithErrno();
  // A file system without RENAME_NOREPLACE.
  struct stat st;
  if (lstat(To.c_str(), &st) == 0) return FailWith(ERROR_ALREADY_EXISTS);
  return rename(From.c_str(), To.c_str()) == 0 || FailWithErrno();
}

}  // namespace

bool SysMoveFile(const std::string& OldName, const std::string& NewName) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    TResolvedName from, to;
    if (!ResolveFileName(OldName, from)) return false;
    if (!from.Exists) return FailWith(ERROR_FILE_NOT_FOUND);
    if (!ResolveFileName(NewName, to)) return false;
    struct stat fromSt;
    if (stat(from.Path.c_str(), &fromSt) != 0) return FailWithErrno();
    std::string target = to.Path;
    if (to.Exists) {
      struct stat toSt;
      bool same = stat(to.Path.c_str(), &toSt) == 0 && toSt.st_dev == fromSt.st_dev && toSt.st_ino == fromSt.st_ino;
      if (!same) return FailWith(ERROR_ALREADY_EXISTS);
      // The same file under another case: rename to the case given.
      std::string dir, given, ignored;
      SplitFilePath(to.Path, dir, ignored);
      SplitFilePath(NewName, ignored, given);
      target = dir + NameToPlatform(given);
      if (target == from.Path) return true;
    }
    if (S_ISDIR(fromSt.st_mode)) return RenameNoReplace(from.Path, target);
    switch (WhileUnused(from.Path, [&] { return RenameNoReplace(from.Path, target); })) {
      case TUnusedResult::Done: return true;
      case TUnusedResult::InUse: return FailWith(ERROR_SHARING_VIOLATION);
      case TUnusedResult::Failed: return false;
      case TUnusedResult::Replaced: break;
    }
  }
  return FailWith(ERROR_SHARING_VIOLATION);
}

namespace {

bool RenameReplacing(const std::string& From, const std::string& To) {
  return rename(From.c_str(), To.c_str()) == 0 || FailWithErrno();
}

// False with 5 for a directory or a read-only file.
bool CheckReplaceable(const std::string& Path) {
  struct stat st;
  if (stat(Path.c_str(), &st) != 0) return FailWithErrno();
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return FailWith(ERROR_ACCESS_DENIED);
  return true;
}

// Renames From over To while neither file is open; To may be missing.
TUnusedResult RenameWhileUnused(const std::string& From, const std::string& To, bool TargetExists) {
  TUnusedResult target = TUnusedResult::Done;
  TUnusedResult source = WhileUnused(From, [&] {
    if (!TargetExists) return RenameReplacing(From, To);
    target = WhileUnused(To, [&] { return RenameReplacing(From, To); });
    return target == TUnusedResult::Done;
  });
  return source == TUnusedResult::Failed && target != TUnusedResult::Done ? target : source;
}

// fsync of the folder at the Linux path Dir.
bool SyncFolderPath(const std::string& Dir) {
  const int fd = open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOTDIR ? FailWith(ERROR_DIRECTORY) : FailWithErrno();
  int rc;
  do {
    rc = fsync(fd);
  } while (rc < 0 && errno == EINTR);
  const int error = errno;
  close(fd);
  if (rc == 0) return true;
  errno = error;
  return FailWithErrno();
}

bool WriteAll(int Fd, std::string_view Data) {
  while (!Data.empty()) {
    const ssize_t n = write(Fd, Data.data(), Data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? FailWith(ERROR_DISK_FULL) : FailWithErrno();
    Data.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

bool SysReplaceFile(const std::string& OldName, const std::string& NewName) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    TResolvedName from, to;
    if (!ResolveFileName(OldName, from)) return false;
    if (!from.Exists) return FailWith(ERROR_FILE_NOT_FOUND);
    if (!ResolveFileName(NewName, to)) return false;
    if (!CheckReplaceable(from.Path)) return false;
    if (to.Exists && !CheckReplaceable(to.Path)) return false;
    switch (RenameWhileUnused(from.Path, to.Path, to.Exists)) {
      case TUnusedResult::Done: return true;
      case TUnusedResult::InUse: return FailWith(ERROR_SHARING_VIOLATION);
      case TUnusedResult::Failed: return false;
      case TUnusedResult::Replaced: break;
    }
  }
  return FailWith(ERROR_SHARING_VIOLATION);
}

namespace {

// The file that SysReplaceFileContents of Name writes: a link is followed
// to its target.  False with the last error set.
bool ReplaceTarget(const std::string& Name, TResolvedName& Resolved, std::string& Path) {
  if (!ResolveFileName(Name, Resolved)) return false;
  Path = Resolved.Path;
  if (!Resolved.Exists) return true;
  char* real = realpath(Path.c_str(), nullptr);
  if (real == nullptr) return FailWithErrno();
  Path = real;
  free(real);
  return true;
}

// A save of Base in Dir writes Dir + TempPrefix(Base) + "<pid>-<n>": the
// writer's process id and a counter of that process.
std::string TempPrefix(const std::string& Base) { return "." + Base + ".tmp"; }

// One counter for every writer of the process, so two never pick one name.
std::string NextTempName(const std::string& Dir, const std::string& Base) {
  static std::atomic<uint32_t> counter{0};
  return Dir + TempPrefix(Base) + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// The process id in the rest "<pid>-<n>" of a temporary file's name; 0 when
// the rest is not of that form.
pid_t TempFileOwner(std::string_view Rest) {
  const size_t dash = Rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10 || dash + 1 == Rest.size()) return 0;
  int64_t pid = 0;
  for (size_t i = 0; i < Rest.size(); ++i) {
    if (i == dash) continue;
    if (Rest[i] < '0' || Rest[i] > '9') return 0;
    if (i < dash) pid = pid * 10 + (Rest[i] - '0');
  }
  return pid > 0 && pid <= INT32_MAX ? pid_t(pid) : 0;
}


// Removes what saves of Base in Dir left in processes that are gone.
void RemoveLeftoverTemps(const std::string& Dir, const std::string& Base) {
  const std::string folder = Dir.empty() ? std::string("./") : Dir;
  const std::string prefix = TempPrefix(Base);
  std::vector<std::string> gone;
  const int saved = errno;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string_view name(e->d_name);
      if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
      const pid_t owner = TempFileOwner(name.substr(prefix.size()));
      if (owner > 0 && owner != getpid() && SysProcessIsGone(owner)) gone.emplace_back(name);
    }
    closedir(d);
  }
  for (const std::string& name : gone) {
    const std::string path = folder + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
  }
  errno = saved;
}

}  // namespace

void SysRemoveLeftoverTempFiles(const std::string& Name) {
  const int32_t error = SysGetLastError();
  TResolvedName resolved;
  std::string path, dir, base;
  if (ReplaceTarget(Name, resolved, path)) {
    SplitFilePath(path, dir, base);
    RemoveLeftoverTemps(dir, base);
  }
  SysSetLastError(error);
}

bool SysProcessIsGone(int32_t Pid) {
  if (Pid <= 0) return false;
  const int saved = errno;
  const bool gone = kill(pid_t(Pid), 0) != 0 && errno == ESRCH;
  errno = saved;
  return gone;
}

std::string SysNewTempFileName(const std::string& Name) {
  std::string dir, base;
  SplitFilePath(Name, dir, base);
  return NextTempName(dir, base);
}

bool SysReplaceFileContents(const std::string& Name, std::string_view Data) {
  TResolvedName resolved;
  std::string path;
  if (!ReplaceTarget(Name, resolved, path)) return false;
  bool keepMode = false;
  mode_t mode = 0;
  if (resolved.Exists) {
    // A link stays a link: its target gets the new content.
    if (!CheckReplaceable(path)) return false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return FailWithErrno();
    keepMode = true;
    mode = st.st_mode & 07777;
  }
  std::string dir, base;
  SplitFilePath(path, dir, base);
  RemoveLeftoverTemps(dir, base);
  std::string temp;
  int fd = -1;
  for (int n = 0; n < 100 && fd < 0; ++n) {
    temp = NextTempName(dir, base);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return FailWithErrno();
  }
  if (fd < 0) return FailWith(ERROR_FILE_EXISTS);
  bool ok = WriteAll(fd, Data) && (!keepMode || fchmod(fd, mode) == 0 || FailWithErrno());
  if (ok) {
    int rc;
    do {
      rc = fdatasync(fd);
    } while (rc < 0 && errno == EINTR);
    ok = rc == 0 || FailWithErrno();
  }
  close(fd);
  if (ok) {
    for (int attempt = 0;; ++attempt) {
      const TUnusedResult result = RenameWhileUnused(temp, path, resolved.Exists);
      if (result == TUnusedResult::Done) break;
      if (result == TUnusedResult::Replaced && attempt < 10) continue;
      if (result != TUnusedResult::Failed) FailWith(ERROR_SHARING_VIOLATION);
      ok = false;
      break;
    }
  }
  if (!ok) {
    const int32_t error = SysGetLastError();
    unlink(temp.c_str());
    SysSetLastError(error);
    return false;
  }
  return SyncFolderPath(dir.empty() ? std::string(".") : dir);
}

bool SysCreateDirectory(const std::string& Name) {
  TResolvedName resolved;
  if (!ResolveFileName(Name, resolved)) return false;
  if (resolved.Exists) return FailWith(ERROR_ALREADY_EXISTS);
  if (mkdir(resolved.Path.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) return FailWith(ERROR_ALREADY_EXISTS);
  if (errno == ENOENT) return FailWith(ERROR_PATH_NOT_FOUND);
  return FailWithErrno();
}

bool SysRemoveDirectory(const std::string& Name) {
  TResolvedName resolved;
  if (!ResolveFileName(Name, resolved)) return false;
  if (!resolved.Exists) return FailWith(ERROR_FILE_NOT_FOUND);
  if (rmdir(resolved.Path.c_str()) == 0) return true;
  if (errno == ENOTEMPTY || errno == EEXIST) return FailWith(ERROR_DIR_NOT_EMPTY);
  if (errno == ENOTDIR) return FailWith(ERROR_DIRECTORY);
  return FailWithErrno();
}

bool SysFlushDirectory(const std::string& Name) {
  TResolvedName resolved;
  if (!ResolveFileName(Name, resolved)) return false;
  if (!resolved.Exists) return FailWith(ERROR_FILE_NOT_FOUND);
  return SyncFolderPath(resolved.Path);
}

bool SysSetCurrentDirectory(const std::string& Name) {
  TResolvedName resolved;
  if (!ResolveFileName(Name, resolved)) return false;
  if (!resolved.Exists) return FailWith(ERROR_FILE_NOT_FOUND);
  if (chdir(resolved.Path.c_str()) == 0) return true;
  if (errno == ENOTDIR) return FailWith(ERROR_DIRECTORY);
  return FailWithErrno();
}

bool SysWriteStdOut(std::string_view Text) {
  const bool written = fwrite(Text.data(), 1, Text.size(), stdout) == Text.size();
  if (!written) FailWithErrno();
  if (fflush(stdout) != 0) return FailWithErrno();
  return written;
}

int32_t SysGetFileAttributes(const std::string& Name) {
  TResolvedName resolved;
  if (!ResolveFileName(Name, resolved)) return InvalidFileAttributes;
  struct stat st;
  if (!resolved.Exists || stat(resolved.Path.c_str(), &st) != 0) {
    FailWith(ERROR_FILE_NOT_FOUND);
    return InvalidFileAttributes;
  }
  int32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= faDirectory;
  if (IsReadOnly(st)) attributes |= faReadOnly;
  return attributes;
}

bool SysSetFileAttributes(const std::string& Name, int32_t Attributes) {
  TResolvedName resolved;
  if (!ResolveFileName(Name, resolved)) return false;
  struct stat st;
  if (!resolved.Exists || stat(resolved.Path.c_str(), &st) != 0) return FailWith(ERROR_FILE_NOT_FOUND);
  if (S_ISDIR(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  mode = (Attributes & faReadOnly) ? mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
  return chmod(resolved.Path.c_str(), mode) == 0 || FailWithErrno();
}

bool SysFileExists(const std::string& Name) {
  int32_t attributes = SysGetFileAttributes(Name);
  return attributes != InvalidFileAttributes && (attributes & faDirectory) == 0;
}

bool SysReadRegularFile(const std::string& Name, std::string& Data) {
  Data.clear();
  TResolvedName resolved;
  if (!ResolveFileName(Name, resolved)) return false;
  struct stat st;
  if (!resolved.Exists || stat(resolved.Path.c_str(), &st) != 0) return FailWith(ERROR_FILE_NOT_FOUND);
  if (!S_ISREG(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  // Not blocking: the name may have become a pipe since the check.
  const int fd = open(resolved.Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FailWithErrno();
  struct TCloser {
    int Fd;
    ~TCloser() { close(Fd); }
  } closer{fd};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Data.clear();
      return FailWithErrno();
    }
    if (got == 0) return true;
    if (Data.size() + size_t(got) > size_t(INT32_MAX)) {
      Data.clear();
      return FailWith(ERROR_NOT_ENOUGH_MEMORY);
    }
    Data.append(buffer, size_t(got));
  }
}

bool SysDirectoryExists(const std::string& Name) {
  int32_t attributes = SysGetFileAttributes(Name);
  return attributes != InvalidFileAttributes && (attributes & faDirectory) != 0;
}
