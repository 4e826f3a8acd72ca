// Blob and memo files: the values of a table's Memo columns (".mmo") and of
// its Blob and WideMemo columns (".blb"), kept as chains of fixed-size
// blocks in one paged file of the page cache, with a free chain for reuse.
// A record column holds the number of the first block of its value, 0 for
// none.
//
// TKdbBlockedBinaryFile is the common base: header, blocks, chains and the
// free chain; TKdbMemoFile stores single-byte text in blocks of 256 bytes,
// TKdbBlobFile stores bytes with a length prefix in blocks of the size
// chosen at creation.  The format, the invariants and how a damaged file is
// met are described at the top of KdbBlobFile.cpp.
//
// Results are engine results: 0, a count or a block number for success, a
// negated engine message number for a failure: -KdbErrorReadFile read error,
// -KdbErrorWriteFile write error, -KdbErrorMemoDefective "Memo defekt" (memo
// file), -KdbErrorBlobDefective "Blob defekt" (blob file),
// -KdbErrorMemoFileTooBig "Memo/Blob-Datei überschreitet maximale Größe".  A
// file found damaged stays marked until it is closed: writes are refused,
// reads go on where the block geometry is known.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KdbCrypt.h"
#include "foundation/KdbError.h"
#include "storage/ClientStorage.h"
#include "storage/StoragePageSite.h"

// The header fields at the start of block 0.
constexpr int32_t KdbBlockHeaderSize = 12;
// Memo files always use blocks of this size.
constexpr int32_t KdbMemoBlockSize = 256;
// A header block size of 0 (older files) stands for this.
constexpr int32_t KdbOldBlockSize = 4096;
// The block sizes a file may have: a block must hold its link, a blob's
// length and data.
constexpr int32_t KdbMinBlockSize = 16;
constexpr int32_t KdbMaxBlockSize = 65768;
// Links keep the next block number in their low 28 bits; -1 ends a chain.
constexpr int32_t KdbBlockLinkMask = 0x0FFFFFFF;
constexpr int32_t KdbEndOfChain = -1;
// The highest block number a file can hold: the number after it must still
// fit a link.
constexpr int32_t KdbMaxBlockNo = KdbBlockLinkMask - 1;

// One block of the block table that the integrity check reads.
struct TKdbBlockTableEntry {
  int32_t FirstBlockInfo = 0;  // a blob's length, -1 in a memo file
  int32_t Link = 0;            // the block's link as stored
  int32_t Mark = 0;            // for the caller
  int32_t Column = 0;          // for the caller
  bool EndFlag = false;        // a memo block holding the end of its text
};

class TKdbBlockedBinaryFile : public TObject {
public:
  // Closes without flushing.
  ~TKdbBlockedBinaryFile() override;
  TKdbBlockedBinaryFile(const TKdbBlockedBinaryFile&) = delete;
  TKdbBlockedBinaryFile& operator=(const TKdbBlockedBinaryFile&) = delete;

  // Set by the table before creating or opening.  The block size of a new
  // blob file (memo files keep 256); an open file takes it from its header.
  void SetBlockSize(int32_t Size);
  // The encryption of the table's blocks (not owned); nil for none.
  void SetEncryption(TKdbEncryption* Encryption) { FEncryption = Encryption; }
  // Below 2 memo text is stored in the OEM code page.
  void SetTableLevel(int16_t Level) { FTableLevel = Level; }
  int16_t GetTableLevel() const { return FTableLevel; }
  // 0 while a damaged header left it unknown.
  int32_t GetBlockSize() const { return FBlockSize; }
  TKdbClientStorage& GetStorage() const { return *FStorage; }

  // Creates (or empties) the file with an empty header; the file is open
  // afterwards.  0, or -KdbErrorWriteFile when the block size is not 16 to
  // 65768 or the file cannot be made.
  TKdbResult CreateFile();
  // Opens the file and reads its header.  0, also for a damaged header (the
  // file is then open and marked damaged); -KdbErrorReadFile when the file
  // cannot be opened or its header read, the file closed again.
  TKdbResult OpenFile(bool ReadOnly, bool Exclusive);
  // Closes without flushing; the damaged mark goes.
  void Close();
  bool IsOpen() const { return FStorage->IsOpen(); }
  bool IsDamaged() const { return FDamaged; }

  // Empties the file: header only, the rest cut off at the next flush.
  // 0, -KdbErrorWriteFile, or the damage code when the block size is unknown.
  TKdbResult Clear();
  // Writes the changed pages; 0 or -KdbErrorWriteFile.
  TKdbResult Flush();
  // Drop the cached pages (also changed ones) and read the header again; 0,
  // or -KdbErrorReadFile when that fails.  Reload also lets go of the current
  // page.
  TKdbResult Reload();
  TKdbResult Refresh();
  // Closes and opens the operating-system file again; 0 or -KdbErrorReadFile.
  TKdbResult ReopenFile();
  // Bytes of the file as the cache keeps it.
  int64_t GetFileSize() const;
  // The header fields as last read or written; a block count beyond the
  // file is cut to the blocks it holds.
  int32_t GetNextFree() const { return FNextFree; }
  int32_t GetBlockCount() const { return FBlockCount; }

  // One entry per block present after the header (at most the block count, or
  // one more); BlockCount as the header holds it.  0; 1 when the file holds
  // fewer blocks than the header counts; -KdbErrorReadFile when a block
  // cannot be read (the table is then empty), the damage code when the block
  // size is unknown.
  TKdbResult ReadBlockTable(std::vector<TKdbBlockTableEntry>& Table, int32_t& BlockCount, int32_t& FreeHead);

  // The first-block information of the block last read by ReadBlockTable.
  virtual void GetFirstBlockInfo(TKdbBlockTableEntry& Entry) = 0;
  // The whole value of the chain at FirstBlock (0: empty).
  virtual TKdbResult ReadString(int32_t FirstBlock, std::string& Text) = 0;
  // Frees the chain at FirstBlock (when above 0) and stores Text; the new
  // first block, or 0 for an empty value.
  virtual TKdbResult WriteString(int32_t FirstBlock, const std::string& Text) = 0;
  // Puts the chain at FirstBlock in front of the free chain; 0 for block 0.
  virtual TKdbResult FreeChain(int32_t FirstBlock);
  // Makes every block that none of the chains starting at FirstBlocks (0 for
  // none) uses the free chain, in ascending order, and writes the header:
  // what a table needs after a crash left its free chain and header unsure.
  // The block count is cut to the blocks the file holds; the chains are
  // walked, never changed, and the file is no longer marked damaged
  // afterwards.  0; the damage code when a chain breaks (its blocks up to the
  // break stay used); -KdbErrorWriteFile when the file cannot be written.
  TKdbResult RebuildFreeChain(const std::vector<int32_t>& FirstBlocks);
  // Nothing to check; 0.
  virtual TKdbResult SelfCheck() { return 0; }

protected:
  enum class TChainStep { Next, Stop, Damaged };
  // Sees one block of a chain (Index from 0; the block's plain bytes) and
  // says whether the chain goes on.
  using TChainVisitor = std::function<TChainStep(int32_t Index, const uint8_t* Block)>;
  // Fills the buffer of new block Index (block size bytes, zeroed, the link
  // set afterwards).
  using TBlockFiller = std::function<void(int32_t Index, uint8_t* Block)>;

  // Takes the client storage, named by the owner; nothing open.  A fixed
  // block size (memo files) is kept whatever the header or SetBlockSize
  // say; 0 takes it from them.
  TKdbBlockedBinaryFile(std::unique_ptr<TKdbClientStorage> Storage, int32_t FixedBlockSize);

  // -KdbErrorMemoDefective for memo files, -KdbErrorBlobDefective for blob
  // files.
  virtual TKdbResult DamageCode() const = 0;
  // A visitor that stops at the last block of a stored chain.
  virtual TChainVisitor ChainEnd() = 0;

  // Reads the chain from FirstBlock into the first buffer block by block,
  // handing each to Visitor until it stops.  0, -KdbErrorReadFile, or the
  // damage code for a first block outside the file (file not marked), a link
  // outside the file or back into the chain, or a visitor's finding (file
  // marked).  The blocks visited are appended to Blocks when given.
  TKdbResult WalkChain(int32_t FirstBlock, const TChainVisitor& Visitor, std::vector<int32_t>* Blocks = nullptr);
  // Frees the chain at OldFirst (when above 0) and stores Count new blocks
  // filled by Fill, reusing the freed blocks first, then the free chain, then
  // new blocks at the end; writes the header.  Every block is chosen and
  // checked before the first is written.  The new first block (0 when Count
  // is 0), or the damage code, -KdbErrorWriteFile or -KdbErrorMemoFileTooBig.
  TKdbResult StoreChain(int32_t OldFirst, int64_t Count, const TBlockFiller& Fill);
  // Reads block N into Buffer and decrypts it; 0 or -KdbErrorReadFile.
  TKdbResult ReadBlock(int32_t N, uint8_t* Buffer);
  bool BlockSizeKnown() const { return FBlockSize >= KdbMinBlockSize; }
  void MarkDamaged() { FDamaged = true; }

  // The first buffer: the block last read.
  std::vector<uint8_t> FBuffer;

private:
  // Chooses the page size of the block size and allocates the buffers.
  void SetGeometry(int32_t BlockSize);
  // Reads the header and checks it against the file; when Opening, the
  // block size is taken from it, else it must stay the same.
  void LoadHeader(bool Opening);
  void WriteHeader();
  void WriteBlock(int32_t N, uint8_t* Buffer);
  // Page as a page number; raises beyond what page numbers can hold.
  int32_t PageNo(int64_t Page) const;
  // Count bytes at byte Position of the file, page by page.
  void ReadBytes(int64_t Position, uint8_t* Buffer, int32_t Count);
  void WriteBytes(int64_t Position, const uint8_t* Buffer, int32_t Count);
  // Blocks after the header that the cache holds (whole pages).
  int64_t BlocksInFile() const;
  // Blocks after the header that the file really holds: a last page of the
  // cache that the file fills only in part counts up to the file's end.
  int64_t BlocksHeld() const;
  // Chooses the blocks of a new chain; 0 or an error.
  TKdbResult PlanChain(const std::vector<int32_t>& Freed, int64_t Count, std::vector<int32_t>& Blocks,
                       int32_t& BlockCount, int32_t& NextFree);

  std::unique_ptr<TKdbClientStorage> FStorage;
  TKdbStoragePageSite* FSite = nullptr;
  TKdbEncryption* FEncryption = nullptr;
  bool FFixedBlockSize;
  int32_t FBlockSize;
  int16_t FTableLevel = 5;
  int32_t FNextFree = 0;
  int32_t FBlockCount = 0;
  bool FDamaged = false;
  // The second buffer: free blocks and the last block of a freed chain.
  std::vector<uint8_t> FBuffer2;
};

// Memo texts: single-byte characters, a line break stored as one CR, the
// text ended by a 0 byte; blocks of 256 bytes.
class TKdbMemoFile : public TKdbBlockedBinaryFile {
public:
  explicit TKdbMemoFile(std::unique_ptr<TKdbClientStorage> Storage);

  // The text of the chain at FirstBlock: a stored CR becomes CR LF (a blank
  // with OneLine), a stored LF a blank; at most MaxLength characters when
  // MaxLength is not negative, a CR LF that would pass it dropped.  0 or an
  // error, Text empty then.
  TKdbResult ReadMemo(int32_t FirstBlock, std::string& Text, bool OneLine, int32_t MaxLength);
  // The length ReadMemo gives without limit (line breaks count two), or an
  // error.
  TKdbResult GetLength(int32_t FirstBlock);
  TKdbResult ReadString(int32_t FirstBlock, std::string& Text) override;
  // LF and CR LF are stored as CR.
  TKdbResult WriteString(int32_t FirstBlock, const std::string& Text) override;
  // FirstBlockInfo -1; EndFlag when the block's data holds an end byte.
  void GetFirstBlockInfo(TKdbBlockTableEntry& Entry) override;

protected:
  TKdbResult DamageCode() const override { return -KdbErrorMemoDefective; }
  TChainVisitor ChainEnd() override;
};

// Blob bytes: the first block holds the total length and block size - 8
// bytes, every further block block size - 4 bytes.  A wide memo is stored
// as its UTF-16 bytes.
class TKdbBlobFile : public TKdbBlockedBinaryFile {
public:
  explicit TKdbBlobFile(std::unique_ptr<TKdbClientStorage> Storage);

  // The stored length (0 for block 0), or an error.
  TKdbResult GetSize(int32_t FirstBlock);
  // The first two bytes as a 16-bit word, 0 when the blob is shorter; or an
  // error.
  TKdbResult GetHeader(int32_t FirstBlock);
  TKdbResult ReadString(int32_t FirstBlock, std::string& Bytes) override;
  // Frees the chain at FirstBlock (when above 0) and stores Length bytes;
  // the new first block, 0 when Length is 0.
  TKdbResult WriteBlob(int32_t FirstBlock, const void* Data, int32_t Length);
  TKdbResult WriteString(int32_t FirstBlock, const std::string& Bytes) override;
  // FirstBlockInfo: the length field of the block; no end flag.
  void GetFirstBlockInfo(TKdbBlockTableEntry& Entry) override;

protected:
  TKdbResult DamageCode() const override { return -KdbErrorBlobDefective; }
  TChainVisitor ChainEnd() override;

private:
  // Whether a stored length is one the file's blocks can hold.
  bool LengthFits(int32_t Length) const;
  // Reads the first block and its length; the length or an error (the
  // file marked for a length it cannot hold).
  TKdbResult ReadFirstBlock(int32_t FirstBlock);
  // Blocks a value of Length bytes takes.
  int64_t BlocksFor(int64_t Length) const;
};
