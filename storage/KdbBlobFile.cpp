// Blob and memo files
// ===================
//
// A file of fixed-size blocks; block n lies at byte n x block size.  Values
// are chains of blocks; blocks freed by changed or deleted values form one
// free chain and are used again before the file grows.
//
// Format (little-endian)
//   block 0, the header, unencrypted; only its first 12 bytes are used:
//     next free (i32)   the head of the free chain, or block count + 1
//                       when the free chain is empty
//     block count (i32) blocks after block 0
//     block size (i32)  0 in older files means 4096; memo files: 256
//   block 1 .. block count: link (i32), then block size - 4 data bytes.
//     The link holds the next block of the chain in its low 28 bits, or -1
//     on the last block of a chain.  The whole block (link included) is
//     encrypted with the table's encryption, one block per call.
//   memo chain: the data areas in chain order hold the text; a line break
//     is one CR; the text ends at the first 0 or 26 byte.  A block whose
//     data holds no end byte is full and continues in its link.
//   blob chain: the first data area starts with the total length (i32),
//     then block size - 8 bytes; every further block carries block size - 4
//     bytes; the chain has exactly the blocks the length needs.
//   free chain: from next free through the links to the value block count
//     + 1.  A freed chain goes in front as a whole: its last block takes
//     the old next free as its link, next free becomes its first block.
//
// Blocks and pages
//   The page cache places pages only when their size divides its file-
//   system page (8192) or is a whole multiple of it.  Such a block size is
//   the page size, one block per page.  Any other block size (blob files
//   admit 16 to 65768 bytes) is read and written through pages of the
//   file-system page size: a block's bytes are found by their byte offset
//   and may span two or more pages.  Both paths are the same byte-range
//   code; only the page size differs.
//
// Invariants
// - 16 <= block size <= 65768; block count never exceeds the blocks the
//   file holds: a header that counts more is damage, and only the blocks
//   present are taken, so no chain, length or table is sized beyond the
//   file; next free is 1 .. block count + 1, or beyond 28 bits in a file
//   that has grown full (every write then answers -KdbErrorMemoFileTooBig).
// - Every link followed lies in 1 .. block count and no chain meets itself,
//   so every walk ends after at most block count blocks.
// - A blob's length is at most what block count blocks can hold, and its
//   chain has a block for every byte of it.
//
// How a damaged file is met
//   The header is checked when the file is opened and whenever it is read
//   again; a header that breaks an invariant marks the file damaged.  A file
//   cut short (also inside a page of the cache, whose tail reads as zeros)
//   holds the blocks up to its last whole block, and a header that counts
//   more is cut to them: a chain that runs past them is damaged, never read
//   as zeros.  A walk that meets a link outside the file, a block it has seen
//   before, a negative or oversized blob length or a chain ending before its
//   length marks the file damaged too.  The answer is -KdbErrorMemoDefective
//   in a memo file and -KdbErrorBlobDefective in a blob file; writes are
//   refused from then on, reads go on as far as the block size is known.  A
//   store chooses and checks every block of the new chain (the freed blocks
//   of the old value, then the free chain, then new blocks) before it writes
//   the first one, so a damaged free chain or a full file leaves the old
//   value and the file untouched.
#include "storage/KdbBlobFile.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "foundation/CharRules.h"
#include "foundation/Memory.h"
#include "foundation/Precondition.h"

namespace {

constexpr int32_t LinkSize = 4;
constexpr int32_t BlobLengthSize = 4;
constexpr uint8_t MemoCR = 13;
constexpr uint8_t MemoLF = 10;
constexpr uint8_t MemoEndOfFile = 26;

int32_t LinkOf(const uint8_t* Block) { return TcvMemory::ReadInt32(Block, 0); }

bool IsMemoEnd(uint8_t Ch) { return Ch == 0 || Ch == MemoEndOfFile; }

// Decrypts a buffer again when it leaves scope, so the caller's block is
// plain after a write, also when the write raised.
class TDecryptOnExit {
public:
  TDecryptOnExit(TKdbEncryption* Encryption, uint8_t* Buffer, int32_t Size)
      : FEncryption(Encryption), FBuffer(Buffer), FSize(Size) {}
  ~TDecryptOnExit() {
    if (FEncryption) FEncryption->Decrypt(FBuffer, FSize);
  }
  TDecryptOnExit(const TDecryptOnExit&) = delete;
  TDecryptOnExit& operator=(const TDecryptOnExit&) = delete;

private:
  TKdbEncryption* FEncryption;
  uint8_t* FBuffer;
  int32_t FSize;
};

// Hands each page that Count bytes at Position touch to Chunk: the page,
// the offset in it, the bytes done before it and the bytes in it.
template <class TChunk>
void ForPagesOf(int64_t Position, int32_t Count, int32_t PageSize, TChunk&& Chunk) {
  for (int32_t done = 0; done < Count;) {
    const int64_t at = Position + done;
    const int32_t offset = int32_t(at % PageSize);
    const int32_t chunk = std::min(Count - done, PageSize - offset);
    Chunk(at / PageSize, offset, done, chunk);
    done += chunk;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TKdbBlockedBinaryFile

TKdbBlockedBinaryFile::TKdbBlockedBinaryFile(std::unique_ptr<TKdbClientStorage> Storage, int32_t FixedBlockSize)
    : FStorage(std::move(Storage)), FFixedBlockSize(FixedBlockSize != 0), FBlockSize(FixedBlockSize) {
  CheckPrecondition(FStorage != nullptr, "Blocked file without client storage");
}

TKdbBlockedBinaryFile::~TKdbBlockedBinaryFile() {
  try {
    Close();
  } catch (const Exception&) {
    // Closing touches only the page manager's own lists; nothing to report.
  }
}

void TKdbBlockedBinaryFile::SetBlockSize(int32_t Size) {
  if (!FFixedBlockSize) FBlockSize = Size;
}

void TKdbBlockedBinaryFile::SetGeometry(int32_t BlockSize) {
  FBlockSize = BlockSize;
  const int32_t p = FStorage->IsOpen() ? FStorage->GetStorage()->FileSystemPageSize()
                                       : FStorage->FileSystem()->GetPageSize();
  const int32_t pageSize = IsValidPageSize(p, BlockSize) ? BlockSize : p;
  if (FStorage->GetPageSize() != pageSize) FStorage->SetPageSize(pageSize);
  FBuffer.assign(size_t(BlockSize), 0);
  FBuffer2.assign(size_t(BlockSize), 0);
}

TKdbResult TKdbBlockedBinaryFile::CreateFile() {
  if (IsOpen()) return -KdbErrorWriteFile;
  if (FBlockSize < KdbMinBlockSize || FBlockSize > KdbMaxBlockSize) return -KdbErrorWriteFile;
  try {
    SetGeometry(FBlockSize);
    FStorage->CreateStorage();
    FSite = FStorage->OwnSite();
    FNextFree = 1;
    FBlockCount = 0;
    FDamaged = false;
    std::fill(FBuffer.begin(), FBuffer.end(), 0);
    WriteBytes(0, FBuffer.data(), FBlockSize);
    WriteHeader();
    return 0;
  } catch (const Exception&) {
    Close();
    return -KdbErrorWriteFile;
  }
}

TKdbResult TKdbBlockedBinaryFile::OpenFile(bool ReadOnly, bool Exclusive) {
  if (IsOpen()) return -KdbErrorReadFile;
  try {
    if (FFixedBlockSize) FStorage->SetPageSize(FBlockSize);
    FSite = FStorage->Open(ReadOnly, Exclusive);
    FDamaged = false;
    LoadHeader(true);
    return 0;
  } catch (const Exception&) {
    Close();
    return -KdbErrorReadFile;
  }
}

void TKdbBlockedBinaryFile::Close() {
  FSite = nullptr;
  FStorage->Close();
  FBuffer.clear();
  FBuffer2.clear();
  FNextFree = 0;
  FBlockCount = 0;
  FDamaged = false;
}

void TKdbBlockedBinaryFile::LoadHeader(bool Opening) {
  uint8_t header[KdbBlockHeaderSize];
  ReadBytes(0, header, KdbBlockHeaderSize);
  int32_t nextFree = TcvMemory::ReadInt32(header, 0);
  const int32_t blockCount = TcvMemory::ReadInt32(header, 4);
  int32_t blockSize = FFixedBlockSize ? FBlockSize : TcvMemory::ReadInt32(header, 8);
  if (blockSize == 0) blockSize = KdbOldBlockSize;
  if (Opening) {
    if (blockSize >= KdbMinBlockSize && blockSize <= KdbMaxBlockSize) {
      SetGeometry(blockSize);
    } else {
      // Nothing can be read without knowing where blocks lie.
      FBlockSize = 0;
      FDamaged = true;
    }
  } else if (blockSize != FBlockSize) {
    FDamaged = true;
  }
  const int64_t held = BlocksHeld();
  FBlockCount = int32_t(std::clamp<int64_t>(blockCount, 0, std::min<int64_t>(held, KdbMaxBlockNo)));
  // A negative head is an empty free chain; storing the end value keeps a
  // freed chain from linking to it.
  if (nextFree < 0) nextFree = FBlockCount + 1;
  FNextFree = nextFree;
  if (!BlockSizeKnown() || blockCount < 0 || blockCount > held) {
    FDamaged = true;
  } else if (nextFree <= KdbMaxBlockNo && (nextFree == 0 || nextFree > blockCount + 1)) {
    FDamaged = true;
  }
}

void TKdbBlockedBinaryFile::WriteHeader() {
  uint8_t header[KdbBlockHeaderSize];
  TcvMemory::WriteInt32(header, 0, FNextFree);
  TcvMemory::WriteInt32(header, 4, FBlockCount);
  TcvMemory::WriteInt32(header, 8, FBlockSize);
  WriteBytes(0, header, KdbBlockHeaderSize);
}

int64_t TKdbBlockedBinaryFile::BlocksInFile() const {
  if (!BlockSizeKnown()) return 0;
  return std::max<int64_t>(FStorage->GetSize() / FBlockSize - 1, 0);
}

int64_t TKdbBlockedBinaryFile::BlocksHeld() const {
  if (!BlockSizeKnown() || !FStorage->GetStorage()) return 0;
  // Changed pages not yet written are held although the file is shorter.
  return std::max<int64_t>(FStorage->GetStoredSize() / FBlockSize - 1, 0);
}

TKdbResult TKdbBlockedBinaryFile::Clear() {
  if (!IsOpen() || FStorage->IsReadOnly()) return -KdbErrorWriteFile;
  if (!BlockSizeKnown()) return DamageCode();
  try {
    std::vector<uint8_t> block(size_t(FBlockSize), 0);
    WriteBytes(0, block.data(), FBlockSize);
    FNextFree = 1;
    FBlockCount = 0;
    const int32_t pageSize = FStorage->GetPageSize();
    FStorage->SetPageCount((FBlockSize + pageSize - 1) / pageSize);
    WriteHeader();
    return 0;
  } catch (const Exception&) {
    FDamaged = true;
    return -KdbErrorWriteFile;
  }
}

TKdbResult TKdbBlockedBinaryFile::Flush() {
  if (!IsOpen()) return 0;
  try {
    FStorage->Flush();
    return 0;
  } catch (const Exception&) {
    return -KdbErrorWriteFile;
  }
}

TKdbResult TKdbBlockedBinaryFile::Reload() {
  if (FSite) FSite->Release();
  return Refresh();
}

TKdbResult TKdbBlockedBinaryFile::Refresh() {
  if (!IsOpen()) return -KdbErrorReadFile;
  try {
    FStorage->Refresh();
    LoadHeader(false);
    return 0;
  } catch (const Exception&) {
    return -KdbErrorReadFile;
  }
}

TKdbResult TKdbBlockedBinaryFile::ReopenFile() {
  if (!IsOpen()) return -KdbErrorReadFile;
  try {
    FStorage->Reopen();
    return 0;
  } catch (const Exception&) {
    return -KdbErrorReadFile;
  }
}

int64_t TKdbBlockedBinaryFile::GetFileSize() const { return FStorage->GetSize(); }

int32_t TKdbBlockedBinaryFile::PageNo(int64_t Page) const {
  if (Page > INT32_MAX) FStorage->Manager().RaiseError("Locating block", "Invalid page no");
  return int32_t(Page);
}

void TKdbBlockedBinaryFile::ReadBytes(int64_t Position, uint8_t* Buffer, int32_t Count) {
  ForPagesOf(Position, Count, FStorage->GetPageSize(), [&](int64_t Page, int32_t Offset, int32_t Done, int32_t Chunk) {
    FSite->SetPage(PageNo(Page));
    FSite->Read(Offset, Buffer, Done, Chunk);
  });
}

void TKdbBlockedBinaryFile::WriteBytes(int64_t Position, const uint8_t* Buffer, int32_t Count) {
  // A page beyond the end of the file is added.
  ForPagesOf(Position, Count, FStorage->GetPageSize(), [&](int64_t Page, int32_t Offset, int32_t Done, int32_t Chunk) {
    FSite->NewPage(PageNo(Page));
    FSite->Write(Buffer, Done, Offset, Chunk);
  });
}

TKdbResult TKdbBlockedBinaryFile::ReadBlock(int32_t N, uint8_t* Buffer) {
  if (!IsOpen() || !BlockSizeKnown() || N < 1 || N > BlocksInFile()) return -KdbErrorReadFile;
  try {
    ReadBytes(int64_t(N) * FBlockSize, Buffer, FBlockSize);
  } catch (const Exception&) {
    return -KdbErrorReadFile;
  }
  if (FEncryption) FEncryption->Decrypt(Buffer, FBlockSize);
  return 0;
}

void TKdbBlockedBinaryFile::WriteBlock(int32_t N, uint8_t* Buffer) {
  if (FEncryption) FEncryption->Encrypt(Buffer, FBlockSize);
  TDecryptOnExit plainAgain(FEncryption, Buffer, FBlockSize);
  WriteBytes(int64_t(N) * FBlockSize, Buffer, FBlockSize);
}

TKdbResult TKdbBlockedBinaryFile::WalkChain(int32_t FirstBlock, const TChainVisitor& Visitor,
                                            std::vector<int32_t>* Blocks) {
  if (!BlockSizeKnown() || FirstBlock < 1 || FirstBlock > FBlockCount) return DamageCode();
  std::unordered_set<int32_t> seen{FirstBlock};
  int32_t block = FirstBlock;
  for (int32_t index = 0;; ++index) {
    const TKdbResult read = ReadBlock(block, FBuffer.data());
    if (read < 0) return read;
    if (Blocks) Blocks->push_back(block);
    const TChainStep step = Visitor(index, FBuffer.data());
    if (step == TChainStep::Stop) return 0;
    const int32_t next = LinkOf(FBuffer.data()) & KdbBlockLinkMask;
    if (step == TChainStep::Damaged || next < 1 || next > FBlockCount || !seen.insert(next).second) {
      FDamaged = true;
      return DamageCode();
    }
    block = next;
  }
}

TKdbResult TKdbBlockedBinaryFile::FreeChain(int32_t FirstBlock) {
  if (FirstBlock == 0) return 0;
  return StoreChain(FirstBlock, 0, nullptr);
}

TKdbResult TKdbBlockedBinaryFile::RebuildFreeChain(const std::vector<int32_t>& FirstBlocks) {
  if (!IsOpen() || FStorage->IsReadOnly()) return -KdbErrorWriteFile;
  if (!BlockSizeKnown()) return DamageCode();
  FBlockCount = int32_t(std::min<int64_t>(FBlockCount, BlocksHeld()));
  std::vector<bool> used(size_t(FBlockCount) + 1, false);
  TKdbResult result = 0;
  for (const int32_t first : FirstBlocks) {
    if (first == 0) continue;
    std::vector<int32_t> blocks;
    const TKdbResult walked = WalkChain(first, ChainEnd(), &blocks);
    for (const int32_t block : blocks) used[size_t(block)] = true;
    if (walked < 0 && result == 0) result = walked;
  }
  FDamaged = false;
  try {
    int32_t next = FBlockCount + 1;
    for (int32_t block = FBlockCount; block >= 1; --block) {
      if (used[size_t(block)]) continue;
      std::fill(FBuffer2.begin(), FBuffer2.end(), 0);
      TcvMemory::WriteInt32(FBuffer2.data(), 0, next);
      WriteBlock(block, FBuffer2.data());
      next = block;
    }
    FNextFree = next;
    WriteHeader();
  } catch (const Exception&) {
    FDamaged = true;
    return -KdbErrorWriteFile;
  }
  return result;
}

TKdbResult TKdbBlockedBinaryFile::PlanChain(const std::vector<int32_t>& Freed, int64_t Count,
                                            std::vector<int32_t>& Blocks, int32_t& BlockCount, int32_t& NextFree) {
  Blocks.assign(Freed.begin(), Freed.begin() + std::min<int64_t>(Count, int64_t(Freed.size())));
  BlockCount = FBlockCount;
  if (Count < int64_t(Freed.size())) {
    NextFree = Freed[size_t(Count)];
    return 0;
  }
  std::unordered_set<int32_t> taken(Freed.begin(), Freed.end());
  int32_t next = FNextFree;
  while (int64_t(Blocks.size()) < Count) {
    if (next > KdbMaxBlockNo) return -KdbErrorMemoFileTooBig;
    if (next > BlockCount) {
      // The free chain is used up: the file grows.
      BlockCount = next;
      Blocks.push_back(next++);
      continue;
    }
    if (next < 1 || !taken.insert(next).second) return DamageCode();
    const TKdbResult read = ReadBlock(next, FBuffer2.data());
    if (read < 0) return read;
    Blocks.push_back(next);
    next = LinkOf(FBuffer2.data());
    if (next < 1 || next > FBlockCount + 1) return DamageCode();
  }
  NextFree = next;
  return 0;
}

TKdbResult TKdbBlockedBinaryFile::StoreChain(int32_t OldFirst, int64_t Count, const TBlockFiller& Fill) {
  if (FDamaged) return DamageCode();
  if (!IsOpen() || FStorage->IsReadOnly()) return -KdbErrorWriteFile;
  if (FNextFree > KdbMaxBlockNo) return -KdbErrorMemoFileTooBig;
  std::vector<int32_t> freed;
  if (OldFirst > 0) {
    const TKdbResult walked = WalkChain(OldFirst, ChainEnd(), &freed);
    if (walked < 0) return walked;
  }
  std::vector<int32_t> blocks;
  int32_t blockCount = 0;
  int32_t nextFree = 0;
  TKdbResult planned = PlanChain(freed, Count, blocks, blockCount, nextFree);
  if (planned == DamageCode()) FDamaged = true;
  // The rest of the old chain goes in front of the free chain: its last
  // block is read before anything changes.
  const bool relink = Count < int64_t(freed.size());
  if (planned == 0 && relink) planned = ReadBlock(freed.back(), FBuffer2.data());
  if (planned < 0) return planned;
  try {
    for (size_t i = 0; i < blocks.size(); ++i) {
      std::fill(FBuffer.begin(), FBuffer.end(), 0);
      Fill(int32_t(i), FBuffer.data());
      TcvMemory::WriteInt32(FBuffer.data(), 0, i + 1 < blocks.size() ? blocks[i + 1] : KdbEndOfChain);
      WriteBlock(blocks[i], FBuffer.data());
    }
    if (relink) {
      TcvMemory::WriteInt32(FBuffer2.data(), 0, FNextFree);
      WriteBlock(freed.back(), FBuffer2.data());
    }
    FBlockCount = blockCount;
    FNextFree = nextFree;
    WriteHeader();
  } catch (const Exception&) {
    // Some blocks may be written already: the chains are no longer sure.
    FDamaged = true;
    return -KdbErrorWriteFile;
  }
  return blocks.empty() ? 0 : blocks.front();
}

TKdbResult TKdbBlockedBinaryFile::ReadBlockTable(std::vector<TKdbBlockTableEntry>& Table, int32_t& BlockCount,
                                                 int32_t& FreeHead) {
  Table.clear();
  BlockCount = FBlockCount;
  FreeHead = FNextFree;
  if (!IsOpen()) return -KdbErrorReadFile;
  if (!BlockSizeKnown()) return DamageCode();
  // The count as the header holds it: a damaged one is kept cut to the
  // blocks present.
  uint8_t header[KdbBlockHeaderSize];
  try {
    ReadBytes(0, header, KdbBlockHeaderSize);
  } catch (const Exception&) {
    return -KdbErrorReadFile;
  }
  BlockCount = TcvMemory::ReadInt32(header, 4);
  int64_t present = BlocksHeld();
  if (present > int64_t(BlockCount) + 1) present = std::max(BlockCount, 0);
  for (int32_t n = 1; n <= present; ++n) {
    const TKdbResult read = ReadBlock(n, FBuffer.data());
    if (read < 0) {
      Table.clear();
      return read;
    }
    TKdbBlockTableEntry entry;
    entry.Link = LinkOf(FBuffer.data());
    GetFirstBlockInfo(entry);
    Table.push_back(entry);
  }
  return present < BlockCount ? 1 : 0;
}

// ---------------------------------------------------------------------------
// TKdbMemoFile

TKdbMemoFile::TKdbMemoFile(std::unique_ptr<TKdbClientStorage> Storage)
    : TKdbBlockedBinaryFile(std::move(Storage), KdbMemoBlockSize) {}

TKdbBlockedBinaryFile::TChainVisitor TKdbMemoFile::ChainEnd() {
  const int32_t blockSize = GetBlockSize();
  return [blockSize](int32_t, const uint8_t* Block) {
    return std::any_of(Block + LinkSize, Block + blockSize, IsMemoEnd) ? TChainStep::Stop : TChainStep::Next;
  };
}

TKdbResult TKdbMemoFile::ReadMemo(int32_t FirstBlock, std::string& Text, bool OneLine, int32_t MaxLength) {
  Text.clear();
  if (FirstBlock == 0) return 0;
  const size_t limit = MaxLength < 0 ? SIZE_MAX : size_t(MaxLength);
  const int32_t blockSize = GetBlockSize();
  std::string text;
  const TKdbResult walked = WalkChain(FirstBlock, [&](int32_t, const uint8_t* Block) {
    for (int32_t i = LinkSize; i < blockSize; ++i) {
      const uint8_t ch = Block[i];
      if (IsMemoEnd(ch) || text.size() >= limit) return TChainStep::Stop;
      if (ch == MemoCR && !OneLine) {
        // A line break that no longer fits is dropped whole.
        if (text.size() + 2 > limit) return TChainStep::Stop;
        text += "\r\n";
      } else {
        text += ch == MemoCR || ch == MemoLF ? ' ' : char(ch);
      }
    }
    return text.size() >= limit ? TChainStep::Stop : TChainStep::Next;
  });
  if (walked < 0) return walked;
  if (GetTableLevel() < 2) OemToAnsiStr(text);
  Text = std::move(text);
  return 0;
}

TKdbResult TKdbMemoFile::GetLength(int32_t FirstBlock) {
  if (FirstBlock == 0) return 0;
  const int32_t blockSize = GetBlockSize();
  int64_t length = 0;
  const TKdbResult walked = WalkChain(FirstBlock, [&](int32_t, const uint8_t* Block) {
    for (int32_t i = LinkSize; i < blockSize; ++i) {
      if (IsMemoEnd(Block[i])) return TChainStep::Stop;
      length += Block[i] == MemoCR ? 2 : 1;
    }
    return TChainStep::Next;
  });
  if (walked < 0) return walked;
  return length > INT32_MAX ? -KdbErrorMemoFileTooBig : TKdbResult(length);
}

TKdbResult TKdbMemoFile::ReadString(int32_t FirstBlock, std::string& Text) {
  return ReadMemo(FirstBlock, Text, false, -1);
}

TKdbResult TKdbMemoFile::WriteString(int32_t FirstBlock, const std::string& Text) {
  std::string stored;
  stored.reserve(Text.size());
  const bool oem = GetTableLevel() < 2;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char ch = Text[i];
    if (ch == char(MemoCR) || ch == char(MemoLF)) {
      stored += char(MemoCR);
      if (ch == char(MemoCR) && i + 1 < Text.size() && Text[i + 1] == char(MemoLF)) ++i;
    } else {
      stored += oem ? AnsiToOemChar(ch) : ch;
    }
  }
  // The text and its end byte; a text that fills its last block exactly
  // puts the end byte into a block of its own.
  const int32_t room = std::max(GetBlockSize() - LinkSize, 1);
  const int64_t count = Text.empty() ? 0 : int64_t(stored.size()) / room + 1;
  return StoreChain(FirstBlock, count, [&](int32_t Index, uint8_t* Block) {
    const size_t from = size_t(Index) * size_t(room);
    const size_t n = std::min(stored.size() - from, size_t(room));
    std::memcpy(Block + LinkSize, stored.data() + from, n);
  });
}

void TKdbMemoFile::GetFirstBlockInfo(TKdbBlockTableEntry& Entry) {
  Entry.FirstBlockInfo = -1;
  Entry.EndFlag = ChainEnd()(0, FBuffer.data()) == TChainStep::Stop;
}

// ---------------------------------------------------------------------------
// TKdbBlobFile

TKdbBlobFile::TKdbBlobFile(std::unique_ptr<TKdbClientStorage> Storage)
    : TKdbBlockedBinaryFile(std::move(Storage), 0) {}

int64_t TKdbBlobFile::BlocksFor(int64_t Length) const {
  const int64_t first = GetBlockSize() - LinkSize - BlobLengthSize;
  const int64_t further = GetBlockSize() - LinkSize;
  return Length <= first ? 1 : 1 + (Length - first + further - 1) / further;
}

bool TKdbBlobFile::LengthFits(int32_t Length) const {
  return Length >= 0 && BlocksFor(Length) <= GetBlockCount();
}

TKdbResult TKdbBlobFile::ReadFirstBlock(int32_t FirstBlock) {
  if (!BlockSizeKnown() || FirstBlock < 1 || FirstBlock > GetBlockCount()) return DamageCode();
  const TKdbResult read = ReadBlock(FirstBlock, FBuffer.data());
  if (read < 0) return read;
  const int32_t length = TcvMemory::ReadInt32(FBuffer.data(), LinkSize);
  if (LengthFits(length)) return length;
  MarkDamaged();
  return DamageCode();
}

TKdbBlockedBinaryFile::TChainVisitor TKdbBlobFile::ChainEnd() {
  int64_t blocks = 0;
  return [this, blocks](int32_t Index, const uint8_t* Block) mutable {
    if (Index == 0) {
      const int32_t length = TcvMemory::ReadInt32(Block, LinkSize);
      if (!LengthFits(length)) return TChainStep::Damaged;
      blocks = BlocksFor(length);
    }
    return Index + 1 >= blocks ? TChainStep::Stop : TChainStep::Next;
  };
}

TKdbResult TKdbBlobFile::GetSize(int32_t FirstBlock) {
  if (FirstBlock == 0) return 0;
  return ReadFirstBlock(FirstBlock);
}

TKdbResult TKdbBlobFile::GetHeader(int32_t FirstBlock) {
  if (FirstBlock == 0) return 0;
  const TKdbResult length = ReadFirstBlock(FirstBlock);
  if (length < 2) return std::min(length, 0);
  return uint16_t(TcvMemory::ReadInt16(FBuffer.data(), LinkSize + BlobLengthSize));
}

TKdbResult TKdbBlobFile::ReadString(int32_t FirstBlock, std::string& Bytes) {
  Bytes.clear();
  if (FirstBlock == 0) return 0;
  const int32_t blockSize = GetBlockSize();
  std::string bytes;
  size_t length = 0;
  try {
    const TKdbResult walked = WalkChain(FirstBlock, [&](int32_t Index, const uint8_t* Block) {
      int32_t offset = LinkSize;
      if (Index == 0) {
        const int32_t stored = TcvMemory::ReadInt32(Block, LinkSize);
        if (!LengthFits(stored)) return TChainStep::Damaged;
        length = size_t(stored);
        bytes.reserve(length);
        offset += BlobLengthSize;
      }
      const size_t n = std::min(length - bytes.size(), size_t(blockSize - offset));
      bytes.append(reinterpret_cast<const char*>(Block + offset), n);
      return bytes.size() >= length ? TChainStep::Stop : TChainStep::Next;
    });
    if (walked < 0) return walked;
  } catch (const Exception&) {
    MarkDamaged();
    return DamageCode();
  }
  Bytes = std::move(bytes);
  return 0;
}

TKdbResult TKdbBlobFile::WriteBlob(int32_t FirstBlock, const void* Data, int32_t Length) {
  CheckPrecondition(Length >= 0 && (Data != nullptr || Length == 0), "Blob data missing");
  if (!BlockSizeKnown()) return DamageCode();
  const auto* data = static_cast<const uint8_t*>(Data);
  const int32_t first = GetBlockSize() - LinkSize - BlobLengthSize;
  const int32_t further = GetBlockSize() - LinkSize;
  const int64_t count = Length == 0 ? 0 : BlocksFor(Length);
  return StoreChain(FirstBlock, count, [&](int32_t Index, uint8_t* Block) {
    if (Index == 0) {
      TcvMemory::WriteInt32(Block, LinkSize, Length);
      std::memcpy(Block + LinkSize + BlobLengthSize, data, size_t(std::min(Length, first)));
      return;
    }
    const int64_t from = first + int64_t(Index - 1) * further;
    std::memcpy(Block + LinkSize, data + from, size_t(std::min<int64_t>(Length - from, further)));
  });
}

TKdbResult TKdbBlobFile::WriteString(int32_t FirstBlock, const std::string& Bytes) {
  if (Bytes.size() > size_t(INT32_MAX)) return -KdbErrorMemoFileTooBig;
  return WriteBlob(FirstBlock, Bytes.data(), int32_t(Bytes.size()));
}

void TKdbBlobFile::GetFirstBlockInfo(TKdbBlockTableEntry& Entry) {
  Entry.FirstBlockInfo = TcvMemory::ReadInt32(FBuffer.data(), LinkSize);
  Entry.EndFlag = false;
}
