// The file system of operating-system files below an optional root folder:
// the database folder of a directory database, or no root at all for names
// that are already full paths.
//
// Handles are those of the operating-system layer (platform/os/Files.h), so
// files keep the Windows semantics the engine relies on: share modes, range
// locks that conflict between any two handles, the last error per thread.
#pragma once

#include <string>

#include "foundation/FileSystem.h"

class TcvOSFileSystem : public TcvFileSystem {
public:
  static constexpr int32_t PageSize = 8192;

  // Stored as given; an empty root uses names exactly as given.
  void SetRootDir(const std::string& RootDir) { FRootDir = RootDir; }
  std::string GetRootDir() override { return FRootDir; }
  // The operating-system path of Name: Name itself without a root, else
  // Name resolved against the root (ExpandRelativePath).
  std::string MakePath(const std::string& Name) const;

  int32_t GetPageSize() override { return PageSize; }
  void SetPageSize(int32_t) override {}
  // The operating system's last error of the calling thread; reading does
  // not clear it.
  void SetLastError(int32_t Code) override;
  int32_t GetLastError() override;

  // Creates or empties the file, read-write with no sharing at all.
  int32_t CreateFile(const std::string& Name) override;
  // In one step: the name is looked up once.
  int32_t CreateNewFile(const std::string& Name) override;
  // -1 with 87 for a mode byte that names no access or sharing.
  int32_t OpenFile(const std::string& Name, uint8_t Mode) override;
  // 0 without moving anything at a negative position (last error 131);
  // otherwise the bytes moved, or -1.
  int32_t ReadAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) override;
  int32_t WriteAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) override;
  // As ReadAt, without the look for other handles' locks.
  int32_t ReadHeldAt(int32_t Handle, void* Buffer, int64_t Position, int32_t Count) override;
  // As WriteAt, without the look for other handles' locks.
  int32_t WriteHeldAt(int32_t Handle, const void* Buffer, int64_t Position, int32_t Count) override;
  int32_t WriteGatherAt(int32_t Handle, std::span<const std::span<const uint8_t>> Pieces, int64_t Position) override;
  // Raises Exception "Windows cannot determine file size (%d)." when unknown.
  int64_t GetSize(int32_t Handle) override;
  // Only shrinks: a Size at or beyond the end changes nothing.  Raises
  // EInOutError "Cannot set end of of file" when the end cannot be moved
  // (a negative Size included).
  void Truncate(int32_t Handle, int64_t Size) override;
  // True when Position is at or beyond the end, or the size is unknown.
  bool IsEof(int32_t Handle, int64_t Position) override;
  void CloseFile(int32_t Handle) override;
  // fdatasync of the file; False with the last error (6 for a bad handle).
  bool FlushFile(int32_t Handle) override;
  // fsync of the folder of MakePath(Name) (the current directory for a
  // name without one).
  bool FlushDirOf(const std::string& Name) override;
  // Every range lock is exclusive (Write is ignored) and takes only the low
  // 32 bits of From and To, as every program sharing these files does.
  // 1 when done, 0 with the last error (33 when another handle holds bytes
  // of the range).
  int32_t Lock(int32_t Handle, bool Write, int64_t From, int64_t To) override;
  int32_t Unlock(int32_t Handle, bool Write, int64_t From, int64_t To) override;
  // Through the operating-system layer (SysSetLockableRange); a range it
  // refuses, or one starting below 0, leaves the file probed everywhere.
  void SetLockableRange(int32_t Handle, int64_t From, int64_t To) override;

  bool CreateDir(const std::string& Name) override;
  bool RemoveDir(const std::string& Name) override;
  // Directories are found only when Attr has faDirectory.
  bool FindFirst(const std::string& Pattern, int32_t Attr, TcvFindFileRec& Rec) override;
  bool FindNext(TcvFindFileRec& Rec) override;
  void FindClose(TcvFindFileRec& Rec) override;
  bool DeleteFile(const std::string& Name) override;
  // A file the handle holds exclusively goes before the handle closes
  // (SysCloseAndDeleteFile).
  bool CloseAndDeleteFile(int32_t Handle, const std::string& Name) override;
  // Moves the file, also into another folder of the same volume.
  bool RenameFile(const std::string& OldName, const std::string& NewName) override;
  // The full path of Name against the current directory; the root plays no
  // part.
  std::string ExpandFileName(const std::string& Name) override;

protected:
  // A name without wildcards that is a file exactly as given: the search
  // would find it too.  A subclass answering searches itself overrides this.
  bool FoundAsNamed(const std::string& Name) override;

private:
  std::string FRootDir;
};
