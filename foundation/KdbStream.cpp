#include "foundation/KdbStream.h"

#include <algorithm>
#include <vector>

#include "foundation/CompoundFile.h"
#include "foundation/OSFileSystem.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

// Runs a file-system call; false when it raised a file system's failure
// (a compound file that is not open or damaged), which counts as a failed
// call, since no stream operation raises for the file.  Exhausted memory
// and broken preconditions are no file failures and pass on.
template <class TCall>
bool Attempted(TCall&& Call) {
  try {
    Call();
    return true;
  } catch (const EInOutError&) {
    return false;
  } catch (const EcvCompoundFileError&) {
    return false;
  }
}

// Whole-file lock: byte 0 alone, and the wait between tries.
constexpr int64_t kWholeFileFrom = 0;
constexpr int64_t kWholeFileTo = 1;
constexpr uint32_t kLockPause = 100;
constexpr int32_t kLockPauseSpread = 100;

// The range Offset up to Offset + Length - 1 as From and To; false when it
// is empty, negative or beyond 64-bit positions.
bool RangeBounds(int64_t Offset, int64_t Length, int64_t& From, int64_t& To) {
  if (Offset < 0 || Length <= 0 || Length > INT64_MAX - Offset) return false;
  From = Offset;
  To = Offset + Length;
  return true;
}

}  // namespace

TcvFileSystemStream::~TcvFileSystemStream() { CloseHandle(); }

int32_t TcvFileSystemStream::TakeHandle() {
  const int32_t handle = FHandle;
  FHandle = -1;
  FWholeFileLocked = false;
  FRangeLocks = 0;
  return handle;
}

void TcvFileSystemStream::CloseHandle() {
  const int32_t handle = TakeHandle();
  if (handle >= 0) Attempted([&] { FFileSystem->CloseFile(handle); });
}

void TcvFileSystemStream::DropHandle() {
  if (!FWholeFileLocked && FRangeLocks == 0) CloseHandle();
}

bool TcvFileSystemStream::LastWasLockViolation() {
  int32_t error = 0;
  return Attempted([&] { error = FFileSystem->GetLastError(); }) && error == ERROR_LOCK_VIOLATION;
}

bool TcvFileSystemStream::Reopen() {
  CloseHandle();
  int32_t handle = -1;
  if (!Attempted([&] { handle = FFileSystem->OpenFile(FFileName, FMode); }) || handle < 0) {
    Fail(KdbStreamOpenError);
    return false;
  }
  FHandle = handle;
  Succeed();
  return true;
}

bool TcvFileSystemStream::EnsureOpen() { return IsOpen() || Reopen(); }

int32_t TcvFileSystemStream::Open(const std::string& Name, uint8_t Mode) {
  CloseHandle();
  // A longer name cut to fit would name another file.
  if (Name.size() > MaxFileName) return Fail(KdbStreamOpenError);
  FFileName = Name;
  FMode = Mode;
  return Reopen() ? 0 : -FLastError;
}

int32_t TcvFileSystemStream::CreateFile(const std::string& Name, uint8_t Mode) {
  return Create(Name, Mode, false);
}

int32_t TcvFileSystemStream::CreateNewFile(const std::string& Name, uint8_t Mode) {
  return Create(Name, Mode, true);
}

int32_t TcvFileSystemStream::Create(const std::string& Name, uint8_t Mode, bool OnlyNew) {
  CloseHandle();
  if (Name.size() > MaxFileName) return Fail(KdbStreamWriteError);
  FFileName = Name;
  FMode = Mode;
  int32_t created = -1;
  if (!Attempted([&] { created = OnlyNew ? FFileSystem->CreateNewFile(FFileName) : FFileSystem->CreateFile(FFileName); }) ||
      created < 0)
    return Fail(KdbStreamWriteError);
  // Created empty, for reading and writing by this handle alone; another
  // sharing needs the file opened anew.
  FHandle = created;
  TFileAccess access;
  TFileShare share;
  if (DecodeOpenMode(Mode, access, share) && access == TFileAccess::ReadWrite && share == TFileShare::Exclusive)
    return Succeed();
  return Reopen() ? 0 : -FLastError;
}

int32_t TcvFileSystemStream::Close() {
  if (IsOpen()) {
    CloseHandle();
    Succeed();
  }
  return 0;
}

int32_t TcvFileSystemStream::Read(int32_t Count, void* Buffer, int64_t Position, bool Decrypt) {
  return ReadFrom(Count, Buffer, Position, Decrypt, false);
}

int32_t TcvFileSystemStream::ReadHeld(int32_t Count, void* Buffer, int64_t Position) {
  return ReadFrom(Count, Buffer, Position, false, true);
}

int32_t TcvFileSystemStream::ReadFrom(int32_t Count, void* Buffer, int64_t Position, bool Decrypt, bool Held) {
  if (Count < 0 || Position < 0) return Fail(KdbStreamReadError);
  if (!EnsureOpen()) return -FLastError;
  int32_t read = -1;
  if (Attempted([&] {
        read = Held ? FFileSystem->ReadHeldAt(FHandle, Buffer, Position, Count)
                    : FFileSystem->ReadAt(FHandle, Buffer, Position, Count);
      })) {
    if (read == Count) {
      if (Decrypt && FEncryption) FEncryption->Decrypt(Buffer, Count);
      return Succeed();
    }
    // Only a failed call can be a lock violation; a short read is the end
    // of the file, whatever an earlier call left in the last error.
    if (read < 0 && LastWasLockViolation()) return Fail(KdbStreamLockViolation);
  }
  DropHandle();
  return Fail(KdbStreamReadError);
}

int32_t TcvFileSystemStream::Write(int32_t Count, const void* Buffer, int64_t Position, bool Encrypt) {
  if (Count < 0 || Position < 0) return Fail(KdbStreamWriteError);
  if (!EnsureOpen()) return -FLastError;
  // Encrypted in a copy of this call's own: any size, any number of streams
  // at once, and the caller's bytes untouched.
  std::vector<uint8_t> encrypted;
  const void* data = Buffer;
  if (Encrypt && FEncryption && Count > 0) {
    const auto* bytes = static_cast<const uint8_t*>(Buffer);
    if (!Attempted([&] { encrypted.assign(bytes, bytes + Count); })) return Fail(KdbStreamWriteError);
    FEncryption->Encrypt(encrypted.data(), Count);
    data = encrypted.data();
  }
  return WriteFrom(Count, data, Position, false);
}

int32_t TcvFileSystemStream::WriteHeld(int32_t Count, const void* Buffer, int64_t Position) {
  if (Count < 0 || Position < 0) return Fail(KdbStreamWriteError);
  if (!EnsureOpen()) return -FLastError;
  return WriteFrom(Count, Buffer, Position, true);
}

int32_t TcvFileSystemStream::WriteFrom(int32_t Count, const void* Data, int64_t Position, bool Held) {
  int32_t written = -1;
  if (Attempted([&] {
        written = Held ? FFileSystem->WriteHeldAt(FHandle, Data, Position, Count)
                       : FFileSystem->WriteAt(FHandle, Data, Position, Count);
      })) {
    if (written == Count) return Succeed();
    if (written < 0 && LastWasLockViolation()) return Fail(KdbStreamLockViolation);
  }
  DropHandle();
  return Fail(KdbStreamWriteError);
}

int32_t TcvFileSystemStream::WritePlain(int32_t Count, const void* Buffer, int64_t Position) {
  return Write(Count, Buffer, Position, false);
}

int64_t TcvFileSystemStream::GetSize() {
  if (!EnsureOpen()) return -FLastError;
  int64_t size = -1;
  if (!Attempted([&] { size = FFileSystem->GetSize(FHandle); }) || size < 0) return Fail(KdbStreamReadError);
  Succeed();
  return size;
}

int32_t TcvFileSystemStream::Truncate(int64_t Size) {
  if (Size < 0) return Fail(KdbStreamWriteError);
  if (!EnsureOpen()) return -FLastError;
  return Attempted([&] { FFileSystem->Truncate(FHandle, Size); }) ? Succeed() : Fail(KdbStreamWriteError);
}

int32_t TcvFileSystemStream::Flush() {
  if (!EnsureOpen()) return -FLastError;
  bool flushed = false;
  return Attempted([&] { flushed = FFileSystem->FlushFile(FHandle); }) && flushed ? Succeed()
                                                                                  : Fail(KdbStreamWriteError);
}

int32_t TcvFileSystemStream::Delete() {
  bool deleted = false;
  return Attempted([&] { deleted = FFileSystem->DeleteFile(FFileName); }) && deleted ? Succeed()
                                                                                     : Fail(KdbStreamWriteError);
}

int32_t TcvFileSystemStream::CloseAndDelete() {
  if (!IsOpen()) return Delete();
  const int32_t handle = TakeHandle();
  bool deleted = false;
  return Attempted([&] { deleted = FFileSystem->CloseAndDeleteFile(handle, FFileName); }) && deleted
             ? Succeed()
             : Fail(KdbStreamWriteError);
}

int32_t TcvFileSystemStream::Lock() {
  Succeed();
  // Counted before the attempt: the caller matches every call with Unlock.
  ++FLockDepth;
  // Nested calls return at once, but only while byte 0 is really held: a
  // call after a failed one tries again.
  if (FWholeFileLocked) return 1;
  if (!EnsureOpen()) return -FLastError;
  const bool exclusive = IsWritable();
  for (int32_t busy = 0;;) {
    int32_t result = -1;
    Attempted([&] { result = FFileSystem->Lock(FHandle, exclusive, kWholeFileFrom, kWholeFileTo); });
    if (result > 0) {
      FWholeFileLocked = true;
      return 1;
    }
    if (result < 0) return Fail(KdbStreamLockRefused);
    if (++busy > LockTries) return Fail(KdbStreamLockViolation);
    TimeSource().Sleep(kLockPause + uint32_t(TimeSource().Random(kLockPauseSpread)));
  }
}

void TcvFileSystemStream::Unlock() {
  // An Unlock without its Lock would leave the depth below 0, and the next
  // Lock would then never be released.
  if (FLockDepth <= 0) return;
  if (--FLockDepth > 0 || !FWholeFileLocked) return;
  const bool exclusive = IsWritable();
  Attempted([&] { FFileSystem->Unlock(FHandle, exclusive, kWholeFileFrom, kWholeFileTo); });
  FWholeFileLocked = false;
}

bool TcvFileSystemStream::LockRange(bool Write, int64_t Offset, int64_t Length) {
  int64_t from, to;
  if (!IsOpen() || !RangeBounds(Offset, Length, from, to)) return false;
  int32_t result = 0;
  Attempted([&] { result = FFileSystem->Lock(FHandle, Write, from, to); });
  if (result != 1) return false;
  ++FRangeLocks;
  return true;
}

int32_t TcvFileSystemStream::UnlockRange(bool Write, int64_t Offset, int64_t Length) {
  int64_t from, to;
  if (!IsOpen() || !RangeBounds(Offset, Length, from, to)) return 0;
  // Counted down whatever the answer: a file system may answer 0 for done.
  if (FRangeLocks > 0) --FRangeLocks;
  int32_t result = 0;
  Attempted([&] { result = FFileSystem->Unlock(FHandle, Write, from, to); });
  return result;
}

bool TcvFileSystemStream::IsLocked(int64_t Offset, int64_t Length) {
  constexpr int32_t kMaxProbe = 1000;
  auto* osFileSystem = dynamic_cast<TcvOSFileSystem*>(FFileSystem);
  int64_t from, to;
  if (!osFileSystem || !IsOpen() || !RangeBounds(Offset, Length, from, to)) return false;
  uint8_t probe[kMaxProbe];
  const int32_t count = int32_t(std::min<int64_t>(Length, kMaxProbe));
  // A range another handle holds fails as a whole; a short read is the end
  // of the file.
  return osFileSystem->ReadAt(FHandle, probe, Offset, count) < 0 &&
         osFileSystem->GetLastError() == ERROR_LOCK_VIOLATION;
}
