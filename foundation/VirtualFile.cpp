/*
 * Presents chains of pages in a compound file as files with byte positions, and directories as
 * such files filled with fixed-size entries. Read and Write work through page buffers from
 * GetBuffer, which follows the chain in the container to find a page; changes stay in the buffers
 * until WriteBuffers commits them. The size and first page of an ordinary file live in an entry of
 * its parent directory. They are loaded and checked on first use and written back after the pages.
 * The root and the chain table have no entry and get both values from the container.
 */
#include "foundation/VirtualFile.h"

#include <algorithm>
#include <cstring>

#include "foundation/Memory.h"
#include "foundation/Precondition.h"
#include "platform/classlib/DateTime.h"

namespace {

constexpr int64_t P = CompoundPageSize;
constexpr int64_t kNameBytes = 80;
// The largest file the page count can hold beside pages 0 and 1.
constexpr int64_t kMaxFileSize = int64_t(CompoundMaxPageCount - CompoundFirstDataPage) * P;

// Rounds up: 0 bytes need no page, P bytes need one and P + 1 bytes need two.
int64_t PagesFor(int64_t Size) { return (Size + P - 1) / P; }

// Keeps the allocated memory for TakeBuffer to use again. Setting Flags anew also drops a pending
// change, so what has to be kept is committed first.
void MarkFree(TcvPageBuffer& Buffer) {
  Buffer.Page = CompoundNoPage;
  Buffer.Position = INT64_MIN;
  Buffer.Flags = PageBufferFree;
}

bool Holds(const TcvPageBuffer& Buffer, int64_t Position) {
  return (Buffer.Flags & PageBufferFree) == 0 && Buffer.Position <= Position && Position < Buffer.Position + P;
}

}  // namespace

// The offsets are the stored layout and have to agree with EncodeDirEntry: the name in bytes 0 to
// 79, then the kind, the size at 81, two times at 89 and 97, and the first page at 105.
void DecodeDirEntry(const uint8_t* Bytes, TcvDirEntry& Entry) {
  const auto* name = reinterpret_cast<const char*>(Bytes);
  Entry.Name = CompoundEntryName(std::string_view(name, size_t(kNameBytes)));
  Entry.Kind = TcvMemory::ReadUInt8(Bytes, 80);
  Entry.Size = TcvMemory::ReadInt64(Bytes, 81);
  Entry.Created = TcvMemory::ReadDouble(Bytes, 89);
  Entry.Modified = TcvMemory::ReadDouble(Bytes, 97);
  Entry.FirstPage = TcvMemory::ReadInt32(Bytes, 105);
}

void EncodeDirEntry(const TcvDirEntry& Entry, uint8_t* Bytes) {
  // Cleared first, so that a shorter name leaves no bytes of an older one behind it.
  std::fill(Bytes, Bytes + kNameBytes, uint8_t(0));
  const std::string name = CompoundEntryName(Entry.Name);
  // Copies the whole name, so CompoundEntryName has to keep it within 80 bytes; a longer one would
  // run into the kind.
  std::memcpy(Bytes, name.data(), name.size());
  TcvMemory::WriteUInt8(Bytes, 80, Entry.Kind);
  TcvMemory::WriteInt64(Bytes, 81, Entry.Size);
  TcvMemory::WriteDouble(Bytes, 89, Entry.Created);
  TcvMemory::WriteDouble(Bytes, 97, Entry.Modified);
  TcvMemory::WriteInt32(Bytes, 105, Entry.FirstPage);
}

// Virtual file --------------------------------------------------------------

TcvVirtualFile::TcvVirtualFile(TcvVirtualDirectory& Parent, int32_t EntryIndex)
    : FContainer(Parent.Container()),
      FParent(&Parent),
      FEntryIndex(EntryIndex),
      FRole(TcvFileRole::Entry),
      FEntryKnown(false) {}

// For the root and the chain table. FEntryKnown is true from the start, so EnsureEntry returns at
// once and does not touch the null FParent.
TcvVirtualFile::TcvVirtualFile(TcvCompoundFileImpl& Container, TcvFileRole Role, int64_t Size, int32_t FirstPage)
    : FContainer(Container),
      FParent(nullptr),
      FEntryIndex(-1),
      FRole(Role),
      FFirstPage(FirstPage),
      FSize(Size),
      FEntryKnown(true) {}

// Loads size and first page from the parent's entry and checks them against the container before
// they are used. FEntryKnown is set last, so after a failed check the next call starts over
// instead of working with unchecked values.
void TcvVirtualFile::EnsureEntry() {
  if (FEntryKnown) return;
  if (FEntryIndex < 0 || FEntryIndex >= FParent->EntryCount())
    FContainer.RaiseDamaged(Format("entry %d lies beyond its directory", {FEntryIndex}));
  TcvDirEntry entry;
  FParent->ReadEntry(FEntryIndex, entry);
  // Another process may have deleted the entry or made another of it.
  if (entry.IsFree() || entry.IsDirectory() != IsDirectory())
    throw EInOutError(Format("File %s not found.", {FName.empty() ? entry.Name : FName}), 2);
  const std::string what = Format("the chain of %s", {entry.Name});
  const int32_t pageCount = FContainer.GetPageCount();
  // Any negative page number in an entry is treated as an empty chain.
  const int32_t first = entry.FirstPage < 0 ? CompoundEndOfChain : entry.FirstPage;
  if (first >= 0 && (first < CompoundFirstDataPage || first >= pageCount))
    FContainer.RaiseDamaged(Format("entry %s points to page %d of %d", {entry.Name, first, pageCount}));
  // A file cannot hold more bytes than the container has data pages for.
  if (entry.Size < 0 || entry.Size > int64_t(pageCount - CompoundFirstDataPage) * P)
    FContainer.RaiseDamaged(Format("entry %s has the size %d", {entry.Name, entry.Size}));
  if (IsDirectory() && entry.Size % CompoundEntrySize != 0)
    FContainer.RaiseDamaged(Format("directory %s has the size %d", {entry.Name, entry.Size}));
  const int64_t pages = PagesFor(entry.Size);
  // The check walks the chain anyway, so its last page is kept and ChainTail need not walk again.
  FTailPage = FContainer.CheckChain(first, pages, what);
  FTailPages = pages;
  FName = entry.Name;
  FFirstPage = first;
  FSize = entry.Size;
  FEntryKnown = true;
  FEntryStale = false;
}

int32_t TcvVirtualFile::FirstPage() {
  EnsureEntry();
  return FFirstPage;
}

int64_t TcvVirtualFile::GetSize() {
  EnsureEntry();
  return FSize;
}

void TcvVirtualFile::SetInternalSize(int64_t Size) { FSize = Size; }

// Reads at most up to the end of the file and returns the number of bytes copied. Each round
// copies up to the next page boundary: 10 bytes from position P - 4 take 4 from one page and 6
// from the next.
int32_t TcvVirtualFile::Read(void* Buffer, int32_t Count, int64_t Position) {
  if (Count <= 0 || Position < 0) return 0;
  const int64_t size = GetSize();
  if (Position >= size) return 0;
  const int32_t total = int32_t(std::min<int64_t>(Count, size - Position));
  auto* out = static_cast<uint8_t*>(Buffer);
  for (int32_t done = 0; done < total;) {
    const int64_t position = Position + done;
    TcvPageBuffer& buffer = GetBuffer(position, false);
    const int64_t offset = position - buffer.Position;
    const int32_t n = int32_t(std::min<int64_t>(P - offset, total - done));
    std::memcpy(out + done, buffer.Data.get() + offset, size_t(n));
    done += n;
  }
  return total;
}

int32_t TcvVirtualFile::Write(const void* Buffer, int32_t Count, int64_t Position) {
  // Writing may start at the end, which appends, but not beyond it, so a file gets no gaps.
  if (Count <= 0 || Position < 0 || Position > GetSize()) return 0;
  // Written as a subtraction, because Position + Count could overflow for a huge position.
  if (Position > kMaxFileSize - Count)
    throw EInOutError(Format("Compound file %s is full.", {FContainer.FileName()}), 112);
  const auto* in = static_cast<const uint8_t*>(Buffer);
  for (int32_t done = 0; done < Count;) {
    const int64_t position = Position + done;
    TcvPageBuffer& buffer = GetBuffer(position, true);
    const int64_t offset = position - buffer.Position;
    const int32_t n = int32_t(std::min<int64_t>(P - offset, Count - done));
    std::memcpy(buffer.Data.get() + offset, in + done, size_t(n));
    buffer.Flags |= PageBufferChanged;
    done += n;
    // The size follows page by page, so the next page boundary appends.
    if (position + n > FSize) {
      FSize = position + n;
      FEntryStale = true;
    }
  }
  return Count;
}

// Cuts or extends the chain to whole pages. Buffers wholly behind the new end are dropped without
// being written, except pinned ones, and the others stay in use.
void TcvVirtualFile::SetSize(int64_t Size) {
  if (Size < 0 || Size > kMaxFileSize)
    throw EInOutError(Format("Invalid file size %d.", {Size}), 87);
  EnsureEntry();
  // A size of P + 1 gives 2 * P: the buffer at position P stays, the one at 2 * P goes.
  const int64_t rounded = PagesFor(Size) * P;
  bool pending = false;
  for (TcvPageBuffer& buffer : FBuffers) {
    if (buffer.Flags & (PageBufferFree | PageBufferPinned)) continue;
    if (buffer.Position >= rounded)
      MarkFree(buffer);
    else if (buffer.Flags & PageBufferNew)
      pending = true;
  }
  // A page not yet allocated gets its place in the chain before it changes.
  if (pending) WriteBuffers(false);
  // Taken after WriteBuffers, because committing a new page can give an empty file its first page.
  // The local copy lets the comparison below see whether the resize changed it.
  int32_t first = FFirstPage;
  FContainer.ResizeChain(first, int32_t(rounded / P));
  // The tail known so far may have been cut off or may no longer be the last page.
  ForgetTail();
  if (Size == 0) first = CompoundEndOfChain;
  if (first != FFirstPage || Size != FSize) FEntryStale = true;
  FFirstPage = first;
  FSize = Size;
  if (FRole == TcvFileRole::Entry) UpdateOwnEntry();
  FContainer.Root()->Flush();
}

void TcvVirtualFile::Flush() {
  switch (FRole) {
    case TcvFileRole::Entry:
      // WriteBuffers is already running for this file, so a nested call has nothing to start.
      if (FFlushing) return;
      WriteBuffers(false);
      // Comes after the pages, since a commit can set the first page and so make the entry stale.
      UpdateOwnEntry();
      break;
    case TcvFileRole::Root:
      FContainer.SetRootSize(int32_t(FSize));
      WriteBuffers(false);
      break;
    case TcvFileRole::ChainTable:
      // Committing pages may change chain entries held in these buffers.
      WriteBuffers(false);
      WriteBuffers(false);
      break;
  }
}

// Writes into the parent directory's buffers only; the entry reaches the container when the parent
// commits its pages.
void TcvVirtualFile::UpdateOwnEntry() {
  if (!FEntryStale) return;
  FParent->UpdateEntry(FEntryIndex, FFirstPage, FSize);
  FEntryStale = false;
}

// Forgets what was cached so that the next access reads it again. Changes not yet written are
// lost, and references obtained from GetBuffer become invalid. The root and the chain table keep
// their size and first page, as they have no entry to reload them from.
void TcvVirtualFile::Invalidate() {
  FBuffers.clear();
  ForgetTail();
  if (FRole == TcvFileRole::Entry) {
    FEntryKnown = false;
    FEntryStale = false;
  }
}

void TcvVirtualFile::WriteBuffers(bool Release) {
  // Resets the flag in its destructor, so that a commit that throws does not leave Flush blocked.
  struct TFlushing {
    bool& Flag;
    explicit TFlushing(bool& F) : Flag(F) { Flag = true; }
    ~TFlushing() { Flag = false; }
  } flushing(FFlushing);
  // Goes from back to front. TakeBuffer puts buffers at the front, so those taken first are
  // committed first.
  for (auto it = FBuffers.rbegin(); it != FBuffers.rend(); ++it) {
    if (it->Flags & PageBufferFree) continue;
    if (it->Flags & (PageBufferNew | PageBufferChanged)) FContainer.CommitPage(*this, *it);
  }
  if (!Release) return;
  for (TcvPageBuffer& buffer : FBuffers)
    if ((buffer.Flags & PageBufferPinned) == 0) MarkFree(buffer);
}

// A stale entry counts as a change even when no page buffer waits, for example when only the size
// differs.
bool TcvVirtualFile::HasChanges() const {
  if (FEntryStale) return true;
  return std::any_of(FBuffers.begin(), FBuffers.end(), [](const TcvPageBuffer& B) {
    return (B.Flags & PageBufferFree) == 0 && (B.Flags & (PageBufferNew | PageBufferChanged)) != 0;
  });
}

void TcvVirtualFile::Rename(const std::string& NewName) {
  TcvDirEntry entry;
  // The entry is read first so that its kind, size, times and first page are written back
  // unchanged with the new name.
  FParent->ReadEntry(FEntryIndex, entry);
  entry.Name = CompoundEntryName(NewName);
  FParent->WriteEntry(FEntryIndex, entry);
  FName = entry.Name;
}

// Reuses a free buffer or adds one, and moves it to the front, on which the order in WriteBuffers
// rests. A negative Page means a page that has no place in the container yet. If reading fails,
// the buffer is freed again, or GetBuffer would later hand out its contents as valid.
TcvPageBuffer& TcvVirtualFile::TakeBuffer(int32_t Page, int64_t Position) {
  auto it = std::find_if(FBuffers.begin(), FBuffers.end(),
                         [](const TcvPageBuffer& B) { return (B.Flags & PageBufferFree) != 0; });
  if (it != FBuffers.end()) {
    FBuffers.splice(FBuffers.begin(), FBuffers, it);
  } else {
    FBuffers.emplace_front();
    FBuffers.front().Data.reset(new uint8_t[size_t(P)]());
  }
  TcvPageBuffer& buffer = FBuffers.front();
  buffer.Page = Page;
  buffer.Position = Position;
  if (Page < 0) {
    buffer.Flags = PageBufferNew;
    // A reused buffer still holds the bytes of another page, which would otherwise end up behind
    // the data written here.
    std::fill(buffer.Data.get(), buffer.Data.get() + P, uint8_t(0));
    return buffer;
  }
  buffer.Flags = 0;
  try {
    FContainer.ReadPage(Page, buffer.Data.get());
  } catch (...) {  // undoes what it must whatever failed, and passes the failure on
    MarkFree(buffer);
    throw;
  }
  return buffer;
}

// Returns the buffer that covers Position, from memory if there is one, else from the container,
// or a new one at the end. It uses FSize directly, so the entry has to be loaded before; Read and
// Write do this through GetSize.
TcvPageBuffer& TcvVirtualFile::GetBuffer(int64_t Position, bool ForWrite) {
  // At the end and on a page boundary, the page does not exist yet. An end inside a page, such as
  // P + 5, is served by the page already there.
  if (Position == FSize && Position % P == 0) {
    // Reads stop before the end, so only a misuse gets here for reading.
    if (!ForWrite) throw EInOutError("Invalid file position.", 0);
    // Committing everything first keeps new pages in the order of their
    // positions.
    WriteBuffers(true);
    return TakeBuffer(CompoundEndOfChain, Position);
  }
  // The walk starts from the nearest page before Position already known.
  TcvPageBuffer* nearest = nullptr;
  for (TcvPageBuffer& buffer : FBuffers) {
    if (Holds(buffer, Position)) return buffer;
    // A buffer without a page number is not yet in the chain, so no walk can start from it.
    if ((buffer.Flags & PageBufferFree) == 0 && buffer.Page >= 0 && buffer.Position < Position &&
        (!nearest || buffer.Position > nearest->Position))
      nearest = &buffer;
  }
  const int32_t page = nearest ? FContainer.FindPage(nearest->Page, Position - nearest->Position)
                               : FContainer.FindPage(FirstPage(), Position);
  if (page < 0)
    FContainer.RaiseDamaged(Format("the chain of the file starting at page %d is shorter than its size", {FFirstPage}));
  return TakeBuffer(page, Position - Position % P);
}

// A negative FTailPages means that the tail is unknown; the chain is then walked once and the
// result kept.
int32_t TcvVirtualFile::ChainTail(int64_t& Pages) {
  if (FTailPages < 0) FTailPage = FContainer.LastPageOf(FirstPage(), FTailPages);
  Pages = FTailPages;
  return FTailPage;
}

void TcvVirtualFile::PageAppended(int32_t Page) {
  if (FFirstPage < 0) {
    FFirstPage = Page;
    FEntryStale = true;
  }
  FTailPage = Page;
  // An unknown count stays negative, so that ChainTail still walks the chain instead of trusting a
  // partial count.
  if (FTailPages >= 0) ++FTailPages;
}

// Virtual directory ---------------------------------------------------------

int32_t TcvVirtualDirectory::EntryCount() {
  // One below the largest integer, so that the index for an appended entry still fits.
  return int32_t(std::min<int64_t>(GetSize() / CompoundEntrySize, INT32_MAX - 1));
}

void TcvVirtualDirectory::ReadEntry(int32_t Index, TcvDirEntry& Entry) {
  CheckPrecondition(Index >= 0 && Index < EntryCount(), "Directory entry out of range");
  uint8_t bytes[CompoundEntrySize];
  // The index is widened before the multiplication, which could overflow in 32 bits.
  if (Read(bytes, CompoundEntrySize, int64_t(Index) * CompoundEntrySize) != CompoundEntrySize)
    Container().RaiseDamaged("a directory entry cannot be read");
  DecodeDirEntry(bytes, Entry);
}

void TcvVirtualDirectory::WriteEntry(int32_t Index, const TcvDirEntry& Entry) {
  // Unlike ReadEntry, allows the index just past the last entry: its position equals the
  // directory's size, so Write appends there.
  CheckPrecondition(Index >= 0 && Index <= EntryCount(), "Directory entry out of range");
  uint8_t bytes[CompoundEntrySize];
  EncodeDirEntry(Entry, bytes);
  CheckPrecondition(Write(bytes, CompoundEntrySize, int64_t(Index) * CompoundEntrySize) == CompoundEntrySize,
                    "Directory entry not written");
}

// Does not skip free entries as FindName does, so a caller has to check for them itself.
int32_t TcvVirtualDirectory::FindEntry(std::string_view Pattern, int32_t Start) {
  TcvDirEntry entry;
  const int32_t count = EntryCount();
  for (int32_t index = std::max(Start, 0); index < count; ++index) {
    ReadEntry(index, entry);
    if (CompoundNameMatches(entry.Name, Pattern)) return index;
  }
  return -1;
}

int32_t TcvVirtualDirectory::FindName(const std::string& Name) {
  if (Name.empty()) return -1;
  TcvDirEntry entry;
  const int32_t count = EntryCount();
  for (int32_t index = 0; index < count; ++index) {
    ReadEntry(index, entry);
    if (!entry.IsFree() && SameText(entry.Name, Name)) return index;
  }
  return -1;
}

// Puts the entry into a slot that can be reused, or else behind the last one. Whether the name is
// already taken is not checked here.
int32_t TcvVirtualDirectory::AddEntry(const std::string& Name, uint8_t Kind, int32_t FirstPage) {
  int32_t index = FindEntry("", 0);
  if (index < 0) index = EntryCount();
  TcvDirEntry entry;
  entry.Name = CompoundEntryName(Name);
  entry.Kind = Kind;
  entry.Created = entry.Modified = Now();
  entry.FirstPage = FirstPage;
  WriteEntry(index, entry);
  return index;
}

// Overwrites the entry in place instead of closing the gap, because open files refer to their
// entries by index. The pages of the chain are not released here.
void TcvVirtualDirectory::DeleteEntry(int32_t Index) {
  TcvDirEntry entry;
  entry.FirstPage = CompoundNoPage;
  WriteEntry(Index, entry);
}

void TcvVirtualDirectory::UpdateEntry(int32_t Index, int32_t FirstPage, int64_t Size) {
  TcvDirEntry entry;
  ReadEntry(Index, entry);
  // Without a difference nothing is written and the modification time stays as it was.
  if (entry.FirstPage == FirstPage && entry.Size == Size) return;
  entry.FirstPage = FirstPage;
  entry.Size = Size;
  entry.Modified = Now();
  WriteEntry(Index, entry);
}
