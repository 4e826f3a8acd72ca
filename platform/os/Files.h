// Files with the semantics the system expects of Windows files.
//
// A handle names one open file.  What Windows gives and Linux does not is
// built here, in one place, for every program built from this code:
//
// - Byte-range locks belong to the handle and conflict with every other
//   handle, in this process or another (open-file-description locks).  A
//   handle cannot lock a range overlapping one it holds, and unlocks exactly
//   the ranges it locked.
// - Reading bytes another handle holds exclusively, or writing bytes another
//   handle holds at all, fails with ERROR_LOCK_VIOLATION (33).  The range is
//   probed just before the transfer; a lock taken between probe and transfer
//   is not seen.  The probe is a system call of its own, so a handle may be
//   told where locks of its file can lie at all (SysSetLockableRange), and
//   transfers outside that range skip it.  Which files lock what:
//     lock files of tables   header bytes 0-3 and the liveness byte of every
//                            slot; a reader of a slot's liveness byte relies
//                            on the failure, so every transfer probes
//     compound files         the engine locks bytes 768-777 only, but a
//                            program that locks a page holds a commit off
//                            (a writer must see it): every transfer probes
//     paged engine files     nothing: data, index, blob and memo files are
//     (the page cache's)     shared through the lock file and the journal,
//                            no program locks their bytes; nothing probes
//     any other file         may be locked anywhere; every transfer probes
//   A handle refuses to lock data bytes outside its lockable range, so the
//   declaration cannot be broken through it.
// - Share modes: every open takes shared locks on sentinel bytes far above
//   any data offset, one for being open, one each for read and write access,
//   one each for denying read and denying write.  An open whose access
//   another handle denies, or that denies an access another handle has,
//   fails with ERROR_SHARING_VIOLATION (32).  Opens and deletes of one file
//   serialise on a gate byte, so the check and the taking are one step.
// - A file that another handle holds open cannot be deleted or renamed (32).
// - Names are resolved ignoring case (FileNames.h); the read-only attribute
//   is the owner's write permission, and refuses writing and deleting (5).
//
// Offsets: data offsets and Windows lock offsets from 0 below 2^62 are used
// as they are.  Windows code also locks near the top of the 64-bit range;
// lock offsets in the top 2^61 of that range are moved below Linux's limit
// of 2^63, above the data range.  Anything between is refused (87).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

using TFileHandle = int32_t;
constexpr TFileHandle InvalidFileHandle = -1;

enum class TFileAccess : uint8_t { Read, Write, ReadWrite };
enum class TFileShare : uint8_t { Exclusive, DenyWrite, DenyRead, DenyNone };
enum class TFileDisposition : uint8_t {
  CreateNew,         // fails with 80 when the file exists
  CreateAlways,      // creates or empties; last error 183 when it existed
  OpenExisting,      // fails with 2 when missing
  OpenAlways,        // opens or creates; last error 183 when it existed
  TruncateExisting,  // opens and empties; needs write access
};

// The class library's open-mode byte: access in the low two bits (0 read,
// 1 write, 2 both), sharing in the high nibble (0x10 exclusive, 0x20 deny
// write, 0x30 deny read, 0x40 deny none; 0 counts as exclusive).  False for
// any other value.
bool DecodeOpenMode(uint8_t Mode, TFileAccess& Access, TFileShare& Share);

// Attribute bits of files and search results.
constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faDirectory = 0x10;
constexpr int32_t InvalidFileAttributes = -1;

// Opens or creates Name.  Returns the handle, or InvalidFileHandle with the
// last error: 2 / 3 missing, 5 access denied (read-only file, a directory),
// 32 sharing violation, 80 exists (CreateNew).  A truncating disposition
// empties the file only after the sharing check has passed.  On success
// the last error is 0, or 183 as stated above.
TFileHandle SysOpenFile(const std::string& Name, TFileAccess Access, TFileShare Share,
                        TFileDisposition Disposition);
// Closes the handle and releases its locks.  False (6) for an unknown handle.
bool SysCloseFile(TFileHandle Handle);

// Closes the handle it holds when it goes out of scope.
class TFileHandleOwner {
public:
  explicit TFileHandleOwner(TFileHandle Handle) : FHandle(Handle) {}
  ~TFileHandleOwner() {
    if (FHandle != InvalidFileHandle) SysCloseFile(FHandle);
  }
  TFileHandleOwner(const TFileHandleOwner&) = delete;
  TFileHandleOwner& operator=(const TFileHandleOwner&) = delete;
  TFileHandle Get() const { return FHandle; }
  bool IsValid() const { return FHandle != InvalidFileHandle; }

private:
  TFileHandle FHandle;
};

// Reads up to Count bytes at Position; returns the bytes read (fewer at the
// end of the file) or -1: 6 unknown handle, 5 not open for reading, 33 bytes
// locked by another handle, 131 negative position, 87 bad count or range.
int32_t SysReadAt(TFileHandle Handle, void* Buffer, int32_t Count, int64_t Position);
// With Probe false the read does not look for other handles' locks: for
// bytes that no other handle can lock while the caller's own lock stands.
int32_t SysReadAt(TFileHandle Handle, void* Buffer, int32_t Count, int64_t Position, bool Probe);
// Writes Count bytes at Position, extending the file as needed; returns
// Count or -1 with the errors of SysReadAt (33 also for a shared lock).
int32_t SysWriteAt(TFileHandle Handle, const void* Buffer, int32_t Count, int64_t Position);
// With Probe false the write does not look for other handles' locks, as
// SysReadAt with Probe false.
int32_t SysWriteAt(TFileHandle Handle, const void* Buffer, int32_t Count, int64_t Position, bool Probe);
// Writes the pieces one after another from Position, as SysWriteAt writes
// their bytes joined, without joining them first; returns their total or
// -1 with the errors of SysWriteAt (87 also for a total beyond 2 GB).
int32_t SysWriteGatherAt(TFileHandle Handle, std::span<const std::span<const uint8_t>> Pieces, int64_t Position);

// Declares that programs lock data bytes of the handle's file only within
// Length bytes from Offset (Length 0: nowhere).  Reads and writes through
// the handle then probe for other handles' locks only where they overlap
// that range.  Every handle starts with all data bytes lockable.  False
// with 6 for an unknown handle, 87 for a range beyond the data offsets, 33
// when the handle holds a data lock outside the range.
bool SysSetLockableRange(TFileHandle Handle, uint64_t Offset, uint64_t Length);

bool SysGetFileSize(TFileHandle Handle, int64_t& Size);
// Moves the end of the file to Size, shrinking or extending (with zeros).
bool SysSetEndOfFile(TFileHandle Handle, int64_t Size);
// Brings the file's data to the disk (fdatasync): call at commit points.
bool SysFlushFile(TFileHandle Handle);

// Tries to lock Length bytes from Offset, shared or exclusive; never waits.
// False with 33 when another handle holds a conflicting lock or this handle
// holds an overlapping one, 87 for a length of 0, an unusable range or data
// bytes outside the handle's lockable range.  On
// a file that nobody may write (opened read-only for lack of permission)
// an exclusive lock is taken as a shared one.
bool SysLockRange(TFileHandle Handle, uint64_t Offset, uint64_t Length, bool Exclusive);
// Releases a range exactly as it was locked; false with 158 when the
// handle holds no such range.
bool SysUnlockRange(TFileHandle Handle, uint64_t Offset, uint64_t Length);

// True when the handle's file is still the file found at Name (same device
// and inode, not deleted).  An opener that must be sure its file was not
// deleted and created anew under it asks this after taking its lock.
bool SysIsSameFile(TFileHandle Handle, const std::string& Name);

// Deletes a file.  False with 2 / 3 when missing, 5 for a directory or a
// read-only file, 32 while any handle (of any process) holds it open.
bool SysDeleteFile(const std::string& Name);
// Closes Handle and deletes Name, as SysCloseFile and then SysDeleteFile
// would.  A file the handle holds exclusively, when Name is the path it was
// opened by and still leads to it, is deleted before the handle closes,
// without the probe of other handles.
bool SysCloseAndDeleteFile(TFileHandle Handle, const std::string& Name);
// Renames or moves a file or directory within one file system.  False with
// 2 / 3 when the source is missing, 183 when the target exists, 32 while the
// source file is open, 17 across file systems.  A change of case only is a
// rename.
bool SysMoveFile(const std::string& OldName, const std::string& NewName);

// Moves OldName over NewName, replacing a file of that name as one step
// (the rename is atomic).  False with 2 / 3 when the source is missing, 5
// when the target is a directory or read-only, 32 while the source or the
// target is open, 17 across file systems.
bool SysReplaceFile(const std::string& OldName, const std::string& NewName);
// Writes Data as the whole new content of Name so that a crash, a full disk
// or a failure leaves either the old content or the new one, never a mix:
// the data goes to a temporary file in the same folder, which is synced and
// renamed over the target; then the folder is synced.  A symbolic link is
// followed, and the file keeps its permissions.  False with the last error
// of the failing step (5 for a read-only target, 32 while the target is
// open); the temporary file is gone on every path but a killed process.
// Such leftovers of earlier saves of Name are removed first (see below).
bool SysReplaceFileContents(const std::string& Name, std::string_view Data);
// Removes the temporary files that SysReplaceFileContents of Name left
// beside the file in processes that are gone (a save that was killed).
// Those of live processes and every other file stay; failures are ignored
// and the last error is kept.
void SysRemoveLeftoverTempFiles(const std::string& Name);

// False with 183 when the name exists, 3 when the parent is missing.
bool SysCreateDirectory(const std::string& Name);
// False with 2 / 3 when missing, 145 when not empty.
bool SysRemoveDirectory(const std::string& Name);
// Brings the folder's entries to the disk (fsync of the folder): the names
// of files created in it, renamed into or out of it, or deleted from it
// survive a crash only after this.  False with 2 / 3 when missing, 267 for
// a file.
bool SysFlushDirectory(const std::string& Name);
// Makes Name the process's current directory.  False with 2 / 3 when
// missing, 267 for a file, 5 when access is denied.
bool SysSetCurrentDirectory(const std::string& Name);
// Writes Text to the process's standard output and flushes it.  False with
// the last error (112 for a full disk, 5 when refused, ...) when Text was not
// written whole or the flush failed.
bool SysWriteStdOut(std::string_view Text);

// faReadOnly and faDirectory bits, or InvalidFileAttributes with 2 / 3.
int32_t SysGetFileAttributes(const std::string& Name);
// Sets or clears the read-only attribute (the other bits are ignored).
bool SysSetFileAttributes(const std::string& Name, int32_t Attributes);
// True for an existing file that is not a directory.
bool SysFileExists(const std::string& Name);
bool SysDirectoryExists(const std::string& Name);
// The whole content of the regular file Name into Data.  Anything else (a
// folder, a pipe, a device) is refused before it is opened, so the call
// never waits on a writer; false then and for a file that cannot be read.
bool SysReadRegularFile(const std::string& Name, std::string& Data);
