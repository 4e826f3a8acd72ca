// One interface to files, whether they are operating-system files below a
// folder or files inside a compound file.
//
// A file system names files by path (single-byte text; "/" and "\" both
// separate parts), hands out integer handles (-1 means failure), reads and
// writes at 64-bit positions, locks byte ranges and searches directories.
// Operations report failure by their result (-1, False, a short count) and
// leave the reason, an operating-system error code in the Windows numbers
// (platform/os/SysError.h), for GetLastError.  An implementation raises only
// where its own description says so.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/classlib/SysUtils.h"
#include "platform/os/FileSearch.h"

// A directory object of the compound file system, which keeps its searches
// in it.
class TcvVirtualDirectory;

// The search record of FindFirst, FindNext and FindClose.
struct TcvFindFileRec {
  // What every file system fills in for the entry found.
  int32_t Time = 0;  // DOS packed local date and time
  int64_t Size = 0;
  int32_t Attr = 0;  // faDirectory (16) marks a directory
  std::string Name;  // without the folder
  int32_t ExcludeAttr = 0;
  // The operating-system search in progress; its Found() is the find data.
  std::unique_ptr<TFileSearch> FindHandle;

  // Used by the compound file system only.
  int32_t EntryIndex = -1;                   // the entry's index in its directory
  TcvVirtualDirectory* Directory = nullptr;  // the directory searched
  std::string Pattern;                       // the name pattern, at most 255 characters
};

// Lock ranges are half-open: From up to To - 1.  Open modes are the class
// library's mode byte (platform/os/Files.h, DecodeOpenMode).
class TcvFileSystem : public TObject {
public:
  // The root of the file system's names; here the path delimiter alone.
  virtual std::string GetRootDir();
  // The page size the file system prefers for paged files.
  virtual int32_t GetPageSize() = 0;
  virtual void SetPageSize(int32_t Size) = 0;
  virtual void SetLastError(int32_t Code) = 0;
  // Brackets the use of the file system as a whole; nothing here.
  virtual void Open();
  virtual void Close();
  virtual int32_t GetLastError() = 0;

  // Creates the file (or empties it) for reading and writing; handle or -1.
  virtual int32_t CreateFile(const std::string& Name) = 0;
  // Creates the file as CreateFile does, but only where no file of that
  // name exists: -1 with 80 otherwise.  The base asks FileExists first.
  virtual int32_t CreateNewFile(const std::string& Name);
  // Opens an existing file with the open-mode byte Mode; handle or -1.
  virtual int32_t OpenFile(const std::string& Name, uint8_t Mode) = 0;
  // Bytes moved (fewer at the end of the file), or 0 / -1 on failure.
  virtual int32_t ReadAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) = 0;
  virtual int32_t WriteAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) = 0;
  // ReadAt of bytes that no other handle can lock while a lock the caller
  // holds through Handle stands (the protocol of the file keeps every other
  // program off them): the look for other handles' locks may be left out.
  // The base calls ReadAt.
  virtual int32_t ReadHeldAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count);
  // WriteAt of such bytes, likewise; the base calls WriteAt.
  virtual int32_t WriteHeldAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count);
  // Writes the pieces one after another from Position, as one WriteAt of
  // their bytes joined would; bytes written, or -1.  The base joins them
  // and calls WriteAt, so a file system that counts or fails writes in
  // WriteAt and overrides this too counts a gathered write as one.
  virtual int32_t WriteGatherAt(int32_t Handle, std::span<const std::span<const uint8_t>> Pieces, int64_t Position);
  virtual int64_t GetSize(int32_t Handle) = 0;
  virtual void Truncate(int32_t Handle, int64_t Size) = 0;
  virtual bool IsEof(int32_t Handle, int64_t Position) = 0;
  virtual void CloseFile(int32_t Handle) = 0;
  // Brings what was written through Handle to the disk, so that it
  // survives a crash; False with the last error when it cannot.  The base
  // answers True: files that do not outlive the process have no disk.
  virtual bool FlushFile(int32_t Handle);
  // Brings the entries of the folder holding the file Name to the disk: a
  // file created there, renamed into or out of it or deleted from it keeps
  // that name after a crash only once this has answered True.  False with
  // the last error when it cannot.  The base answers True: a file system
  // without folders of the operating system has none to flush.
  virtual bool FlushDirOf(const std::string& Name);
  // Non-zero when the range From up to To - 1 is locked (or unlocked).
  virtual int32_t Lock(int32_t Handle, bool Write, int64_t From, int64_t To) = 0;
  virtual int32_t Unlock(int32_t Handle, bool Write, int64_t From, int64_t To) = 0;

  virtual bool CreateDir(const std::string& Name) = 0;
  virtual bool RemoveDir(const std::string& Name) = 0;
  // True when an entry matching Pattern was found and filled into Rec.
  virtual bool FindFirst(const std::string& Pattern, int32_t Attr, TcvFindFileRec& Rec) = 0;
  virtual bool FindNext(TcvFindFileRec& Rec) = 0;
  virtual void FindClose(TcvFindFileRec& Rec) = 0;
  virtual bool DeleteFile(const std::string& Name) = 0;
  // Closes Handle and deletes Name, the file it was opened by.  The base
  // calls CloseFile and DeleteFile, so a file system that counts or fails
  // them there and overrides this too sees both.
  virtual bool CloseAndDeleteFile(int32_t Handle, const std::string& Name);
  virtual bool RenameFile(const std::string& OldName, const std::string& NewName) = 0;
  virtual std::string ExpandFileName(const std::string& Name) = 0;
  // Makes Directory with the folders above it; the base does nothing and
  // answers True.
  virtual bool ForceDirectories(const std::string& Directory);
  // Declares that no program locks bytes of the file's data outside From up
  // to To - 1 (nowhere when To <= From), so reads and writes through Handle
  // need not look for locks there; locks outside the range are refused
  // through Handle afterwards.  The base has no locks to look for and does
  // nothing.
  virtual void SetLockableRange(int32_t Handle, int64_t From, int64_t To);

  // True when Name is found and is no directory.
  bool FileExists(const std::string& Name);

protected:
  // True when Name is known to be a file as named without a search; false
  // leaves the answer to the search.  The base knows nothing.
  virtual bool FoundAsNamed(const std::string& Name);
};
