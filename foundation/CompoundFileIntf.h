// The file system of one compound file: the files and directories of a
// single-file database, reached through TcvFileSystem.
//
// A caller sets the file name (and ReadOnly, Exclusive) and opens it:
//
//   TcvCompoundFileIntf fs;
//   fs.SetFileName("/data/shop.kdbd");
//   fs.Open();                                  // raises when it cannot
//   int32_t h = fs.CreateFile("\\tables\\orders.dat");
//   fs.WriteAt(h, bytes, 0, count);
//   fs.CloseFile(h);
//   fs.Close();
//
// Paths inside the container separate their parts with "\" ("/" is taken
// as "\"); the root is "\" or the empty path, and a name without a folder
// lies in the root.  Names compare ignoring ASCII case and are kept to 79
// characters.  Handles start at 32 and are never reused by one object.
// GetLastError returns the code of the last operation once and then 0.
//
// Several objects of one process that name the same file share one open
// container (TcvCompoundFileImpl) unless ShareContainers is turned off;
// each is a client of it.  Every operation runs in a read or write bracket
// of its client; when another process holds the file for longer than the
// lock retries wait (about 1 to 2 s), the operation fails with last error
// 32.  Lock and Unlock do not lock byte ranges: they hold a bracket (and so
// the whole container) from Lock to Unlock.
//
// The open mode of a file inside the container is not used: any number of
// handles, of this and other processes, may have one file open, whatever
// their modes say, and nothing may rely on an exclusive open inside a
// container (the owner of a table's journal is found through its lock
// file).  Only this process's own handles keep a file from being emptied,
// deleted or renamed (32).
//
// One object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CompoundFile.h"
#include "foundation/FileSystem.h"

class TcvCompoundFileIntf : public TcvFileSystem {
public:
  static constexpr int32_t FirstHandle = 32;

  TcvCompoundFileIntf() = default;
  // Closes, swallowing what Close raises.
  ~TcvCompoundFileIntf() override;
  TcvCompoundFileIntf(const TcvCompoundFileIntf&) = delete;
  TcvCompoundFileIntf& operator=(const TcvCompoundFileIntf&) = delete;

  // True when Name cannot be opened at all, or when its first 4 bytes hold
  // the compound file magic.
  static bool IsCompoundFile(const std::string& Name);
  // Writes a new empty compound file under FileName.
  void NewCompoundFile();

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ShareContainers() const { return FShareContainers; }
  void SetShareContainers(bool Value) { FShareContainers = Value; }
  TcvCompoundFileImpl* Container() const { return FContainer; }
  int32_t Client() const { return FClient; }

  std::string GetRootDir() override { return "\\"; }
  int32_t GetPageSize() override;
  void SetPageSize(int32_t Size) override { FPageSize = Size; }
  void SetLastError(int32_t Code) override { FLastError = Code; }
  // Shares or opens the container and becomes a client of it.  Raises
  // EInOutError or EcvCompoundFileError when the file cannot be used.
  void Open() override;
  // Closes every handle and leaves the container (closing it when this was
  // its last client), on every path; then raises what went wrong, such as
  // EInOutError "Closing compound file with active lock." for a Lock
  // without its Unlock.
  void Close() override;
  int32_t GetLastError() override;

  // Creates or empties the file; -1 with 3 (folder missing), 5 (a
  // directory), 32 (open here, or locked), 123 (no name).
  int32_t CreateFile(const std::string& Name) override;
  // Mode is not used.  -1 with 2 (missing, or a directory), 32 (locked).
  int32_t OpenFile(const std::string& Name, uint8_t Mode) override;
  // Bytes read (0 at the end); -1 with 6 or 32; 0 with 131 for a negative
  // position.
  int32_t ReadAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) override;
  // Count, or 0 with 131 (negative position) or 87 (beyond the end: files
  // have no holes); -1 with 6 or 32.
  int32_t WriteAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) override;
  // -1 with 6 or 32.
  int64_t GetSize(int32_t Handle) override;
  // Grows or shrinks the file; 6, 131 or 32 when it cannot.
  void Truncate(int32_t Handle, int64_t Size) override;
  // True also for a bad handle (6) and when locked (32).
  bool IsEof(int32_t Handle, int64_t Position) override;
  void CloseFile(int32_t Handle) override;
  // Commits every change of the container made so far (not only this
  // file's: a commit writes them all) and brings it to the disk, keeping
  // the lock.  Nothing to do while this process does not write the file.
  // False with 6 (bad handle) or 1117 (the commit failed).
  bool FlushFile(int32_t Handle) override;
  // Begins a write (Write) or read bracket kept until Unlock; From and To
  // are not used.  1 begun, 0 refused, -1 bad handle (6).
  int32_t Lock(int32_t Handle, bool Write, int64_t From, int64_t To) override;
  // Ends the bracket of Lock; 0.
  int32_t Unlock(int32_t Handle, bool Write, int64_t From, int64_t To) override;

  // False with 3 (parent missing), 183 (name exists), 32.
  bool CreateDir(const std::string& Name) override;
  // False with 2 (missing, not empty, or the root), 32.
  bool RemoveDir(const std::string& Name) override;
  // Searches one directory; files and directories alike, whatever Attr
  // says, except that the root itself is found only with faDirectory.  A
  // name pattern beginning with "*" matches every name ("\data\*.x" finds
  // all of \data); any other pattern is one name.  False with 0 when
  // nothing matched, 3 (directory missing), 32.
  bool FindFirst(const std::string& Pattern, int32_t Attr, TcvFindFileRec& Rec) override;
  bool FindNext(TcvFindFileRec& Rec) override;
  void FindClose(TcvFindFileRec& Rec) override;
  // False with 2 (missing), 5 (a directory), 32 (open here, or locked).
  bool DeleteFile(const std::string& Name) override;
  // Renames within one directory: False with 1 (another directory), 2
  // (missing), 32 (open here, or locked), 183 (the new name is taken).
  bool RenameFile(const std::string& OldName, const std::string& NewName) override;
  // Name with "\" between its parts; a name without a folder gets "\" in
  // front.
  std::string ExpandFileName(const std::string& Name) override;

  // Raises EInOutError "Compound file "%s" not open." and, when ForWrite,
  // "Compound file "%s" not open for writing.".
  void CheckOpen(bool ForWrite);
  // False with last error 6 for a handle not open on this object.
  bool IsValidHandle(int32_t Handle);
  void ResetError() { FLastError = 0; }

private:
  // A new container of FileName with this object's flags, opened, and
  // this object's client number in it.
  std::unique_ptr<TcvCompoundFileImpl> OpenContainer(int32_t& Client);
  int32_t AddFile(TcvVirtualFile* File);
  // The checks and the bracket of ReadAt and WriteAt around Move.
  int32_t Transfer(int32_t Handle, int64_t Position, int32_t Count, bool Write,
                   const std::function<int32_t(TcvVirtualFile&)>& Move);
  TcvVirtualFile* FileOf(int32_t Handle) const { return FHandles[size_t(Handle - FirstHandle)]; }
  // Stores a container result (0 or a negated code); true for success.
  bool Succeeded(int32_t Result);

  TcvCompoundFileImpl* FContainer = nullptr;
  // The container is in the process-wide list of shared containers.
  bool FShared = false;
  int32_t FClient = 0;
  bool FReadOnly = false;
  bool FExclusive = false;
  std::vector<TcvVirtualFile*> FHandles;
  int32_t FLastError = 0;
  int32_t FPageSize = 0;
  std::string FFileName;
  bool FShareContainers = true;
};

// The number of shared containers open in this process.
int32_t OpenCompoundFileCount();
