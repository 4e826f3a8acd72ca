// The files and directories inside a compound file.
//
// A TcvVirtualFile is one chain of pages of its container: an ordinary file
// or a directory with its entry in a parent directory, or one of the two
// internal files without a parent (the chain table file starting at page
// 0, the root directory starting at page 1).  It reads and writes its
// content through a list of page buffers, most recently taken first;
// changed buffers reach the file when the container commits.  Files have no
// holes: a write starts at most at the end.
//
// Every call happens inside a bracket of the container (CompoundFile.h).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/CompoundFile.h"
#include "platform/classlib/SysUtils.h"

// Page buffer flags.
constexpr uint8_t PageBufferFree = 1;
constexpr uint8_t PageBufferNew = 2;  // no page allocated yet
constexpr uint8_t PageBufferChanged = 4;
constexpr uint8_t PageBufferPinned = 8;  // never released

struct TcvPageBuffer {
  int32_t Page = CompoundNoPage;
  // Offset in the file's content of the page's first byte; INT64_MIN when
  // the buffer is free.
  int64_t Position = INT64_MIN;
  uint8_t Flags = PageBufferFree;
  std::unique_ptr<uint8_t[]> Data;
};

// A directory entry of 109 bytes: name (80, NUL-terminated), kind (bit 0
// directory), size (int64), creation and modification time (doubles),
// first page (int32, -1 without pages).
struct TcvDirEntry {
  std::string Name;
  uint8_t Kind = 0;
  int64_t Size = 0;
  double Created = 0;
  double Modified = 0;
  int32_t FirstPage = CompoundEndOfChain;

  bool IsFree() const { return Name.empty(); }
  bool IsDirectory() const { return (Kind & 1) != 0; }
};

void DecodeDirEntry(const uint8_t* Bytes, TcvDirEntry& Entry);
void EncodeDirEntry(const TcvDirEntry& Entry, uint8_t* Bytes);

enum class TcvFileRole : uint8_t { ChainTable, Root, Entry };

class TcvVirtualFile : public TObject {
public:
  // The file or directory on entry EntryIndex of Parent; size and first
  // page are read from the entry when first needed.
  TcvVirtualFile(TcvVirtualDirectory& Parent, int32_t EntryIndex);
  // The chain table file or the root directory.
  TcvVirtualFile(TcvCompoundFileImpl& Container, TcvFileRole Role, int64_t Size, int32_t FirstPage);
  // Frees the buffers without writing them.
  ~TcvVirtualFile() override = default;
  TcvVirtualFile(const TcvVirtualFile&) = delete;
  TcvVirtualFile& operator=(const TcvVirtualFile&) = delete;

  virtual bool IsDirectory() const { return false; }
  TcvCompoundFileImpl& Container() const { return FContainer; }
  TcvVirtualDirectory* Parent() const { return FParent; }
  int32_t EntryIndex() const { return FEntryIndex; }
  TcvFileRole Role() const { return FRole; }
  int32_t UseCount() const { return FUseCount; }
  void AddUse() { ++FUseCount; }
  // The use count after lowering it.
  int32_t ReleaseUse() { return --FUseCount; }

  int32_t FirstPage();
  int64_t GetSize();
  // Bytes copied: 0 at or beyond the end and for a negative position.
  int32_t Read(void* Buffer, int32_t Count, int64_t Position);
  // Count, or 0 for a negative position or one beyond the end.  Raises
  // EInOutError when the file would outgrow the container.
  int32_t Write(const void* Buffer, int32_t Count, int64_t Position);
  // Grows (pages allocated at once, content undefined) or shrinks the file
  // and its chain, and updates its entry.
  void SetSize(int64_t Size);
  bool IsEof(int64_t Position) { return Position >= GetSize(); }
  // Writes the changed pages, then the entry (or the root size).
  void Flush();
  // Drops every cached page; a file with a parent forgets its entry.
  void Invalidate();
  // Commits the new and changed buffers from the oldest on; with Release
  // every buffer that is not pinned becomes free.
  void WriteBuffers(bool Release);
  // True when pages or the entry wait to be written.
  bool HasChanges() const;
  // Renames the entry (cut to 79 characters).
  void Rename(const std::string& NewName);

  // For the container.
  // The buffer of Page at Position, read from the file (new and zeroed for a
  // negative Page), placed first in the list.
  TcvPageBuffer& TakeBuffer(int32_t Page, int64_t Position);
  TcvPageBuffer& GetBuffer(int64_t Position, bool ForWrite);
  // The last page of the chain (-1 for none) and the number of pages.
  int32_t ChainTail(int64_t& Pages);
  // A page allocated for a new buffer was linked after the chain's tail.
  void PageAppended(int32_t Page);
  // Sets the size of an internal file (chain table, root) without touching
  // its pages.
  void SetInternalSize(int64_t Size);
  void SetPinned(TcvPageBuffer& Buffer) { Buffer.Flags |= PageBufferPinned; }

protected:
  // Reads size and first page from the entry when not known, and checks
  // them against the container.
  void EnsureEntry();
  // Writes first page and size into the entry.
  void UpdateOwnEntry();

private:
  void ForgetTail() { FTailPages = -1; }

  TcvCompoundFileImpl& FContainer;
  TcvVirtualDirectory* FParent;
  int32_t FEntryIndex;
  TcvFileRole FRole;
  // The entry's name as last read, for messages.
  std::string FName;
  int32_t FFirstPage = CompoundEndOfChain;
  int64_t FSize = 0;
  bool FEntryKnown;
  // Size or first page changed since the entry was written.
  bool FEntryStale = false;
  // The chain's last page and its length, when known (FTailPages >= 0).
  int32_t FTailPage = CompoundEndOfChain;
  int64_t FTailPages = -1;
  std::list<TcvPageBuffer> FBuffers;
  bool FFlushing = false;
  int32_t FUseCount = 0;
};

class TcvVirtualDirectory : public TcvVirtualFile {
public:
  using TcvVirtualFile::TcvVirtualFile;
  bool IsDirectory() const override { return true; }

  // Entries that fit wholly in the directory's size.
  int32_t EntryCount();
  // Index must be below EntryCount.
  void ReadEntry(int32_t Index, TcvDirEntry& Entry);
  void WriteEntry(int32_t Index, const TcvDirEntry& Entry);
  // The first entry from Start on whose name matches Pattern
  // (CompoundNameMatches), or -1.
  int32_t FindEntry(std::string_view Pattern, int32_t Start);
  // The entry named Name (compared ignoring ASCII case, no patterns), or
  // -1; an empty name is never found.
  int32_t FindName(const std::string& Name);
  // Writes a new entry into the first free one or at the end; its index.
  int32_t AddEntry(const std::string& Name, uint8_t Kind, int32_t FirstPage);
  // Marks the entry free: empty name, kind 0, size 0, first page
  // 0x80000000.
  void DeleteEntry(int32_t Index);
  bool IsEmpty() { return FindEntry("*", 0) < 0; }
  // Sets first page and size of entry Index; the modification time becomes
  // now when either changed.
  void UpdateEntry(int32_t Index, int32_t FirstPage, int64_t Size);
};
