// The engine's stream over one file: open or create it by name, read and
// write at 64-bit positions with optional decryption or encryption, truncate
// or delete it, and lock it wholly or by byte ranges.  The lock file, the
// record-move log, the redo journal and dBase files use it.
//
// TcvFileSystemStream works on one file of a TcvFileSystem, unbuffered:
// every read and write goes to the file system at once.  No operation
// raises.  Results are 0 or a negated stream error number:
//   1 the file could not be opened
//   2 a read did not deliver all bytes
//   3 the file could not be created, written, truncated or deleted
//   6 the file system refused the whole-file lock
//   9 lock violation: the bytes are locked by another handle, or the
//     whole-file lock was not granted within 1000 tries
// The stream remembers its name and mode: an operation that finds it closed
// opens it again.  A read or write that fails (other than by a lock
// violation) drops the handle, so that the next operation opens the file
// afresh; while the stream holds a lock on the handle it keeps it instead,
// since closing would silently give the lock away.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/FileSystem.h"
#include "foundation/KdbCrypt.h"
#include "platform/classlib/SysUtils.h"

constexpr int16_t KdbStreamOpenError = 1;
constexpr int16_t KdbStreamReadError = 2;
constexpr int16_t KdbStreamWriteError = 3;
constexpr int16_t KdbStreamLockRefused = 6;
constexpr int16_t KdbStreamLockViolation = 9;

class TKdbStream : public TObject {
public:
  virtual int32_t Open(const std::string& Name, uint8_t Mode) = 0;
  virtual int32_t CreateFile(const std::string& Name, uint8_t Mode) = 0;
  virtual int32_t Close() = 0;
  virtual int32_t Read(int32_t Count, void* Buffer, int64_t Position, bool Decrypt) = 0;
  virtual int32_t Write(int32_t Count, const void* Buffer, int64_t Position, bool Encrypt) = 0;
  virtual int32_t WritePlain(int32_t Count, const void* Buffer, int64_t Position) = 0;
  // The size, or the negated error while the file cannot be had.
  virtual int64_t GetSize() = 0;
  virtual int32_t Truncate(int64_t Size) = 0;
  virtual int32_t Delete() = 0;
  // Nested whole-file lock: 1 when held, else negative.  Every call,
  // successful or not, is matched by one Unlock.
  virtual int32_t Lock() = 0;
  virtual void Unlock() = 0;
  // Locks the bytes Offset up to Offset + Length - 1 without waiting.
  virtual bool LockRange(bool Write, int64_t Offset, int64_t Length) = 0;
  virtual int32_t UnlockRange(bool Write, int64_t Offset, int64_t Length) = 0;
  // True when another handle holds some of the bytes against reading.
  virtual bool IsLocked(int64_t Offset, int64_t Length) = 0;

  // The stream error number of the last operation.
  int16_t LastError() const { return FLastError; }
  // Not owned; nil for none.
  TKdbEncryption* Encryption() const { return FEncryption; }
  void SetEncryption(TKdbEncryption* Encryption) { FEncryption = Encryption; }

protected:
  // Records Error and returns its negation.
  int32_t Fail(int16_t Error) {
    FLastError = Error;
    return -Error;
  }
  int32_t Succeed() {
    FLastError = 0;
    return 0;
  }

  int16_t FLastError = 0;
  TKdbEncryption* FEncryption = nullptr;
};

class TcvFileSystemStream : public TKdbStream {
public:
  // The longest file name: the stream keeps it as a short string.
  static constexpr size_t MaxFileName = 255;
  // Tries of the whole-file lock before it gives up.
  static constexpr int32_t LockTries = 1000;

  // FileSystem is not owned and must outlive the stream.
  explicit TcvFileSystemStream(TcvFileSystem& FileSystem) : FFileSystem(&FileSystem) {}
  // Closes a handle the owner left open.
  ~TcvFileSystemStream() override;
  TcvFileSystemStream(const TcvFileSystemStream&) = delete;
  TcvFileSystemStream& operator=(const TcvFileSystemStream&) = delete;

  // Remembers Name and Mode (the open-mode byte) and opens the file.
  int32_t Open(const std::string& Name, uint8_t Mode) override;
  // Creates the file empty, then holds it opened with Mode.
  int32_t CreateFile(const std::string& Name, uint8_t Mode) override;
  // CreateFile where no file of that name exists yet; fails otherwise.
  int32_t CreateNewFile(const std::string& Name, uint8_t Mode);
  // Releases the handle (and the locks on it), keeping name and mode.
  int32_t Close() override;
  int32_t Read(int32_t Count, void* Buffer, int64_t Position, bool Decrypt) override;
  // Read, without decrypting, of bytes that no other handle can lock while
  // a lock this stream holds stands (the file system's ReadHeldAt).
  int32_t ReadHeld(int32_t Count, void* Buffer, int64_t Position);
  // Encrypt with an encryption set writes an encrypted copy; the caller's
  // bytes stay as they are.
  int32_t Write(int32_t Count, const void* Buffer, int64_t Position, bool Encrypt) override;
  int32_t WritePlain(int32_t Count, const void* Buffer, int64_t Position) override;
  // Write, without encrypting, of such bytes (the file system's WriteHeldAt).
  int32_t WriteHeld(int32_t Count, const void* Buffer, int64_t Position);
  int64_t GetSize() override;
  // What the file system's truncation does (the OS file system only shrinks).
  int32_t Truncate(int64_t Size) override;
  // Brings what was written to the disk (the file system's FlushFile); 0,
  // or -3 when it cannot.
  int32_t Flush();
  // Deletes the file by name; refused while a handle holds it open.
  int32_t Delete() override;
  // Close and then Delete in one call of the file system, which may delete
  // a file this stream holds exclusively before letting it go.
  int32_t CloseAndDelete();
  // Locks byte 0, waiting 100 to 199 ms between tries (on the time source);
  // -9 after the tries, -6 when refused, -1 when the file cannot be opened.
  int32_t Lock() override;
  void Unlock() override;
  bool LockRange(bool Write, int64_t Offset, int64_t Length) override;
  int32_t UnlockRange(bool Write, int64_t Offset, int64_t Length) override;
  // Reads up to 1000 of the bytes with the stream's handle; meaningful only
  // on the OS file system, False elsewhere and while closed.
  bool IsLocked(int64_t Offset, int64_t Length) override;

  bool IsOpen() const { return FHandle >= 0; }
  int32_t Handle() const { return FHandle; }
  const std::string& FileName() const { return FFileName; }
  uint8_t Mode() const { return FMode; }
  int32_t LockDepth() const { return FLockDepth; }
  TcvFileSystem& FileSystem() const { return *FFileSystem; }

private:
  // The low two bits of the mode name write access.
  bool IsWritable() const { return (FMode & 3) != 0; }
  bool EnsureOpen();
  int32_t ReadFrom(int32_t Count, void* Buffer, int64_t Position, bool Decrypt, bool Held);
  // The write of Count bytes at Position, once the arguments are checked
  // and the handle is open.
  int32_t WriteFrom(int32_t Count, const void* Data, int64_t Position, bool Held);
  bool Reopen();
  // CreateFile, or CreateNewFile when OnlyNew.
  int32_t Create(const std::string& Name, uint8_t Mode, bool OnlyNew);
  // The handle, forgotten with the locks it held; the caller closes it.
  int32_t TakeHandle();
  // Closes the handle, which gives up every lock held on it.
  void CloseHandle();
  // After a failed transfer: the handle goes unless a lock is held on it.
  void DropHandle();
  // True when the file system reports a lock violation.
  bool LastWasLockViolation();

  TcvFileSystem* FFileSystem;
  int32_t FHandle = -1;
  std::string FFileName;
  uint8_t FMode = 0;
  int32_t FLockDepth = 0;
  // Byte 0 is locked on the handle (LockDepth counts calls, not this).
  bool FWholeFileLocked = false;
  // Ranges locked with LockRange and not yet unlocked.
  int32_t FRangeLocks = 0;
};
