/*
 * Checks memo and blob files down to their bytes: values are written through the page cache,
 * flushed and compared with hand-built block images, and such images are written to disk and read
 * back through the classes. A cache fixture supplies the client storage and paths, and small
 * helpers put blocks together from the hex of their heads and their data. Closing drops pages that
 * were not flushed, so a test flushes before it looks at the file on disk. Expected results are
 * bare engine numbers: -2 read error, -3 write error, -112 damaged memo file, -113 damaged blob
 * file, -156 file too big. The damage tests also check that a refused write leaves the file as it
 * was.
 */
#include "storage/KdbBlobFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Memory.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "storage/tests/support/PageCacheFixture.h"

namespace {

// A block of Size bytes: the hex of its head (link, a blob's length), then
// Data, the rest zeros.
TBytes Block(int32_t Size, std::string_view HeadHex, const std::string& Data = "") {
  // The resize fills up with zeros but would also cut: head and data together must not pass Size.
  // A memo block with its 4-byte link takes at most 252 data bytes, which is what the full blocks
  // below use.
  TBytes block = Hex(HeadHex);
  block.insert(block.end(), Data.begin(), Data.end());
  block.resize(size_t(Size), 0);
  return block;
}

TBytes Join(std::initializer_list<TBytes> Parts) {
  TBytes all;
  for (const TBytes& part : Parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::string Text(const TBytes& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// Bytes 0, 1, 2, ... (mod 251) as a value.
std::string Counting(size_t Count) {
  // 251 divides none of the block data sizes used here, so blocks mixed up or read twice show as
  // wrong bytes. With blocks of 512 bytes the second block starts at value byte 504, which is 2,
  // and the third at byte 1012, which is 8.
  std::string bytes(Count, '\0');
  for (size_t i = 0; i < Count; ++i) bytes[i] = char(i % 251);
  return bytes;
}

// NewFile gives an object that is not yet open, for tests that must set the encryption or the
// table level before the file is made or opened. Created and Opened take the next step as well and
// expect it to succeed.
class BlobFileTest : public PageCacheTest {
protected:
  template <class TFile>
  std::unique_ptr<TFile> NewFile(const std::string& Name, int32_t BlockSize = 0, int16_t Session = 1) {
    auto file = std::make_unique<TFile>(Client(Name, Session));
    // With 0 the setter is not called: a memo file has its fixed size anyway, and a blob file that
    // is opened takes the size from its header.
    if (BlockSize) file->SetBlockSize(BlockSize);
    return file;
  }
  template <class TFile>
  std::unique_ptr<TFile> Created(const std::string& Name, int32_t BlockSize = 0) {
    auto file = NewFile<TFile>(Name, BlockSize);
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so cannot
    // stand in a function that returns one.
    EXPECT_EQ(file->CreateFile(), 0);
    return file;
  }
  template <class TFile>
  std::unique_ptr<TFile> Opened(const std::string& Name, bool ReadOnly = false) {
    auto file = NewFile<TFile>(Name);
    EXPECT_EQ(file->OpenFile(ReadOnly, false), 0);
    return file;
  }

  TBytes FileBytes(const std::string& Name) { return ReadWholeFile(Path(Name)); }
  void WriteFile(const std::string& Name, const TBytes& Bytes) { WriteWholeFile(Path(Name), Bytes); }
  // The file's bytes from Count on are all zero.
  ::testing::AssertionResult ZerosFrom(const TBytes& File, size_t Count) {
    // A flushed file can be longer than its blocks: one block of 512 bytes gives a file of 8192 in
    // ClearLeavesTheHeaderOnly. The tail must be zeros, so nothing stray was written behind the
    // last block.
    for (size_t i = Count; i < File.size(); ++i)
      if (File[i] != 0) return ::testing::AssertionFailure() << "byte " << i << " is not zero";
    return ::testing::AssertionSuccess();
  }
};

// ---------------------------------------------------------------------------
// Layout

TEST_F(BlobFileTest, MemoChainIsStoredAsTheLayoutSays) {
  // The text has 266 characters but is stored as 265, its CR LF shrinking to one CR, plus the end
  // byte. Block 1 takes 15 + 237 = 252 of these bytes, block 2 the remaining 13 and the 0. The
  // header then names block 3 as next free, 2 blocks and block size 0x100.
  const std::string text = "Zeile 1\r\nZeile 2" + std::string(250, 'x');
  const TBytes expected = Join({
      Block(256, "03 00 00 00  02 00 00 00  00 01 00 00"),
      Block(256, "02 00 00 00", "Zeile 1\rZeile 2" + std::string(237, 'x')),
      Block(256, "FF FF FF FF", std::string(13, 'x') + '\0'),
  });
  {
    auto memo = Created<TKdbMemoFile>("t.mmo");
    EXPECT_EQ(memo->WriteString(0, text), 1);
    EXPECT_EQ(memo->Flush(), 0);
  }
  const TBytes file = FileBytes("t.mmo");
  EXPECT_EQ(HexAt(file, 0, 768), ToHex(expected.data(), expected.size()));
  EXPECT_TRUE(ZerosFrom(file, 768));

  // Reading starts from the hand-made image and not from the file just written, so a mistake made
  // alike in writing and reading cannot cancel itself out.
  WriteFile("hand.mmo", expected);
  auto memo = Opened<TKdbMemoFile>("hand.mmo");
  std::string read;
  EXPECT_EQ(memo->ReadString(1, read), 0);
  EXPECT_EQ(read, text);
  // The length counts the stored CR as two characters, so it matches the text as written (266),
  // not the stored bytes.
  EXPECT_EQ(memo->GetLength(1), int32_t(text.size()));
  EXPECT_FALSE(memo->IsDamaged());
}

TEST_F(BlobFileTest, BlobChainIsStoredAsTheLayoutSays) {
  // With blocks of 16 bytes the first one has 8 bytes of data after link and length, the next up
  // to 12. The 12-byte value therefore splits into 8 and 4, and the length field 0C stands in
  // block 1 alone.
  const TBytes expected = Hex(
      "03 00 00 00 02 00 00 00 10 00 00 00 00 00 00 00"
      "02 00 00 00 0C 00 00 00 01 02 03 04 05 06 07 08"
      "FF FF FF FF 09 0A 0B 0C 00 00 00 00 00 00 00 00");
  const std::string value = Text(Hex("01 02 03 04 05 06 07 08 09 0A 0B 0C"));
  {
    auto blob = Created<TKdbBlobFile>("t.blb", 16);
    EXPECT_EQ(blob->GetStorage().GetPageSize(), 16);
    EXPECT_EQ(blob->WriteString(0, value), 1);
    EXPECT_EQ(blob->Flush(), 0);
  }
  const TBytes file = FileBytes("t.blb");
  EXPECT_EQ(HexAt(file, 0, 48), ToHex(expected.data(), expected.size()));
  EXPECT_TRUE(ZerosFrom(file, 48));

  WriteFile("hand.blb", expected);
  auto blob = Opened<TKdbBlobFile>("hand.blb");
  EXPECT_EQ(blob->GetBlockSize(), 16);
  std::string read;
  EXPECT_EQ(blob->ReadString(1, read), 0);
  EXPECT_EQ(read, value);
  EXPECT_EQ(blob->GetSize(1), 12);
  // The first two bytes, 01 and 02, are taken as a little-endian word, hence 0x0201.
  EXPECT_EQ(blob->GetHeader(1), 0x0201);
}

TEST_F(BlobFileTest, HeaderBlockSizeZeroMeans4096) {
  // The file is nothing but its 12 header bytes: next free 1, no blocks, block size 0. It counts
  // as sound because next free is the number right after the last block, and the first value then
  // gets block 1.
  WriteFile("old.blb", Hex("01 00 00 00 00 00 00 00 00 00 00 00"));
  auto blob = Opened<TKdbBlobFile>("old.blb");
  EXPECT_EQ(blob->GetBlockSize(), 4096);
  EXPECT_FALSE(blob->IsDamaged());
  EXPECT_EQ(blob->WriteString(0, "abc"), 1);
}

TEST_F(BlobFileTest, ValuesTakeTheBlocksTheirLengthNeeds) {
  struct Case {
    bool Memo;
    size_t Length;
    int32_t Blocks;
  };
  // The lengths lie on both sides of the block limits. A memo block has 252 data bytes and the end
  // byte needs one of them: 251 characters fit one block, 252 need two, and 504 need three (505
  // bytes). A blob in blocks of 512 has 504 bytes in the first and 508 in each further block, so
  // 1012 is the most that two can hold.
  const Case cases[] = {
      {true, 0, 0},   {true, 1, 1},    {true, 251, 1},   {true, 252, 2},   {true, 504, 3},
      {false, 0, 0},  {false, 1, 1},   {false, 504, 1},  {false, 505, 2},  {false, 1012, 2},
      {false, 1013, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.Memo ? "memo " : "blob ") << c.Length);
    std::unique_ptr<TKdbBlockedBinaryFile> file;
    std::string value = c.Memo ? std::string(c.Length, 'm') : Counting(c.Length);
    if (c.Memo)
      file = Created<TKdbMemoFile>("v.mmo");
    else
      file = Created<TKdbBlobFile>("v.blb", 512);
    EXPECT_EQ(file->WriteString(0, value), c.Blocks ? 1 : 0);
    EXPECT_EQ(file->GetBlockCount(), c.Blocks);
    // In a file without freed blocks the free chain is just the number after the last block. An
    // empty value takes no block and leaves it at 1.
    EXPECT_EQ(file->GetNextFree(), c.Blocks + 1);
    // Starts filled, so that the empty values show that reading replaces the old content.
    std::string read = "old";
    EXPECT_EQ(file->ReadString(c.Blocks ? 1 : 0, read), 0);
    EXPECT_EQ(read, value);
  }
}

// ---------------------------------------------------------------------------
// Memo texts

TEST_F(BlobFileTest, MemoLineBreaksLimitsAndCodePages) {
  struct Case {
    int16_t Level;
    std::string Written;
    std::string StoredHex;  // the data area up to its end byte
    bool OneLine;
    int32_t MaxLength;
    std::string Read;
  };
  // Limits count the characters as read. "abc" and CR LF make 5, so a limit of 5 keeps the break
  // while 4 drops both of its characters and never leaves a lone CR. As one line the break is a
  // single blank, which still fits 4. At level 1 the character C4 is stored as 8E, its OEM code,
  // and comes back as C4.
  const Case cases[] = {
      {5, "a\r\nb", "61 0D 62 00", false, -1, "a\r\nb"},
      {5, "a\r\nb", "61 0D 62 00", true, -1, "a b"},
      {5, "a\nb", "61 0D 62 00", false, -1, "a\r\nb"},
      {5, "a\rb\n", "61 0D 62 0D 00", false, -1, "a\r\nb\r\n"},
      {5, "abc\r\nd", "61 62 63 0D 64 00", false, 5, "abc\r\n"},
      {5, "abc\r\nd", "61 62 63 0D 64 00", false, 4, "abc"},
      {5, "abc\r\nd", "61 62 63 0D 64 00", true, 4, "abc "},
      {5, "abc", "61 62 63 00", false, 0, ""},
      {5, "\xC4", "C4 00", false, -1, "\xC4"},
      {1, "\xC4rger", "8E 72 67 65 72 00", false, -1, "\xC4rger"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.StoredHex << " one line " << c.OneLine << " max " << c.MaxLength);
    auto memo = NewFile<TKdbMemoFile>("l.mmo");
    // The level has to be set before the file is made, which is why this test does not use
    // Created.
    memo->SetTableLevel(c.Level);
    ASSERT_EQ(memo->CreateFile(), 0);
    ASSERT_EQ(memo->WriteString(0, c.Written), 1);
    ASSERT_EQ(memo->Flush(), 0);
    const TBytes stored = Hex(c.StoredHex);
    // Skips the header block and the 4-byte link of block 1 to reach the first text byte.
    EXPECT_EQ(HexAt(FileBytes("l.mmo"), 256 + 4, stored.size()), c.StoredHex);
    std::string read;
    EXPECT_EQ(memo->ReadMemo(1, read, c.OneLine, c.MaxLength), 0);
    EXPECT_EQ(read, c.Read);
  }
}

TEST_F(BlobFileTest, StoredLineFeedReadsAsBlank) {
  // The byte 1A ends the text just as a 0 does, so the "c" behind it must not be read and the
  // length is 3. The literal is split because "\x1Ac" would take the c as a further hex digit.
  WriteFile("lf.mmo", Join({Block(256, "02 00 00 00  01 00 00 00"), Block(256, "FF FF FF FF", "a\nb\x1A" "c")}));
  auto memo = Opened<TKdbMemoFile>("lf.mmo");
  std::string read;
  EXPECT_EQ(memo->ReadString(1, read), 0);
  EXPECT_EQ(read, "a b");
  EXPECT_EQ(memo->GetLength(1), 3);
}

// ---------------------------------------------------------------------------
// Free chain

// The links of blocks 1 .. block count, as the block table shows them.
std::vector<int32_t> Links(TKdbBlockedBinaryFile& File) {
  // Entry 0 of the table is block 1, so the link of block n stands at index n - 1 in the lists the
  // tests compare.
  std::vector<TKdbBlockTableEntry> table;
  int32_t count = 0, head = 0;
  EXPECT_EQ(File.ReadBlockTable(table, count, head), 0);
  std::vector<int32_t> links;
  for (const TKdbBlockTableEntry& entry : table) links.push_back(entry.Link);
  return links;
}

TEST_F(BlobFileTest, FreedChainsGoInFrontOfTheFreeChainAndAreReused) {
  auto memo = Created<TKdbMemoFile>("f.mmo");
  // 600 characters and the end byte are 601 bytes, three blocks of 252; the 10 characters of b
  // take one.
  const std::string a(600, 'a'), b(10, 'b');
  ASSERT_EQ(memo->WriteString(0, a), 1);  // blocks 1, 2, 3
  ASSERT_EQ(memo->WriteString(0, b), 4);
  // The same size again takes the same blocks in the same order.
  EXPECT_EQ(memo->WriteString(1, a), 1);
  // Had the new value been given other blocks before the old chain was freed, the file would have
  // grown. The count of four links shows that the freed blocks are used first.
  EXPECT_EQ(Links(*memo), (std::vector<int32_t>{2, 3, -1, -1}));
  EXPECT_EQ(memo->GetNextFree(), 5);

  // Freeing: the chain's last block takes the old head, the chain becomes
  // the head.
  EXPECT_EQ(memo->FreeChain(1), 0);
  EXPECT_EQ(memo->GetNextFree(), 1);
  // Block 3 links to 5, a block that does not exist yet. A free chain ends at the number after the
  // last block, so following it to its end leads straight on to the blocks by which the file
  // grows.
  EXPECT_EQ(Links(*memo), (std::vector<int32_t>{2, 3, 5, -1}));
  // Block 4 freed in front of it: 4 -> 1 -> 2 -> 3 -> end.
  EXPECT_EQ(memo->FreeChain(4), 0);
  EXPECT_EQ(memo->GetNextFree(), 4);
  EXPECT_EQ(memo->GetBlockCount(), 4);
  // Five blocks: all four free ones in chain order, then one new.
  const std::string c(1200, 'c');
  EXPECT_EQ(memo->WriteString(0, c), 4);
  EXPECT_EQ(Links(*memo), (std::vector<int32_t>{2, 3, 5, 1, -1}));
  EXPECT_EQ(memo->GetBlockCount(), 5);
  EXPECT_EQ(memo->GetNextFree(), 6);
  std::string read;
  EXPECT_EQ(memo->ReadString(4, read), 0);
  EXPECT_EQ(read, c);

  // A shorter value keeps the front of the old chain; the rest is freed.
  EXPECT_EQ(memo->WriteString(4, b), 4);
  // Block 4 keeps the short value; 1, 2, 3 and 5 become the free chain. Its last block, 5, takes
  // the old head 6 as its link.
  EXPECT_EQ(memo->GetNextFree(), 1);
  EXPECT_EQ(Links(*memo), (std::vector<int32_t>{2, 3, 5, -1, 6}));
  EXPECT_EQ(memo->WriteString(0, ""), 0);
  EXPECT_EQ(memo->GetBlockCount(), 5);
}

TEST_F(BlobFileTest, HeaderIsWrittenWithEveryValue) {
  {
    auto blob = Created<TKdbBlobFile>("h.blb", 64);
    ASSERT_EQ(blob->WriteString(0, Counting(100)), 1);  // 56 + 44: blocks 1, 2
    ASSERT_EQ(blob->FreeChain(1), 0);
    ASSERT_EQ(blob->Flush(), 0);
  }
  // The free chain starts at block 1 again, while the block count stays 2: freeing does not shrink
  // the file. Block 2, at byte 128, links to the old head 3.
  EXPECT_EQ(HexAt(FileBytes("h.blb"), 0, 12), "01 00 00 00 02 00 00 00 40 00 00 00");
  EXPECT_EQ(HexAt(FileBytes("h.blb"), 128, 4), "03 00 00 00");
  auto blob = Opened<TKdbBlobFile>("h.blb");
  EXPECT_EQ(blob->GetNextFree(), 1);
  EXPECT_EQ(blob->GetBlockCount(), 2);
  // The reopened file hands out blocks 1 and 2 once more, so the free chain is found again from
  // the stored header and links alone.
  EXPECT_EQ(blob->WriteString(0, Counting(100)), 1);
}

// ---------------------------------------------------------------------------
// Block sizes

TEST_F(BlobFileTest, CreateRefusesBlockSizesWithoutRoomForData) {
  // For 0 NewFile does not call SetBlockSize, so that case is a blob file that was never given a
  // size. 15 and 65769 lie just outside the allowed range, 16 and 65768 below are its ends.
  for (int32_t size : {0, 1, 8, 15, -16, 65769}) {
    auto blob = NewFile<TKdbBlobFile>("s.blb", size);
    EXPECT_EQ(blob->CreateFile(), -3) << size;
    EXPECT_FALSE(blob->IsOpen()) << size;
  }
  for (int32_t size : {16, 65768}) {
    auto blob = Created<TKdbBlobFile>("s.blb", size);
    // A value as long as the block leaves 8 bytes over, because link and length take 8 of the
    // first block; so two blocks are needed even at the largest size.
    EXPECT_EQ(blob->WriteString(0, Counting(size_t(size))), 1) << size;
    EXPECT_EQ(blob->GetBlockCount(), 2) << size;
  }
}

// Block sizes that neither divide 8192 nor are multiples of it lie across
// the cache's pages.
TEST_F(BlobFileTest, BlockSizesTheCacheCannotPageAreReadAndWritten) {
  for (int32_t size : {1000, 12345, 20000, 65768}) {
    SCOPED_TRACE(size);
    // The small value leaves 58 bytes for its second block. The large one fills its first block
    // with size - 8 bytes and eight more with size - 4, which leaves 40 bytes for a tenth block:
    // blocks 3 to 12, next free 13 (0D).
    const std::string small = Counting(size_t(size) + 50), large = Counting(size_t(size) * 9);
    {
      auto blob = Created<TKdbBlobFile>("o.blb", size);
      EXPECT_EQ(blob->GetStorage().GetPageSize(), 8192);
      ASSERT_EQ(blob->WriteString(0, small), 1);  // blocks 1, 2
      ASSERT_EQ(blob->WriteString(0, large), 3);  // blocks 3 .. 12
      ASSERT_EQ(blob->Flush(), 0);
    }
    const TBytes file = FileBytes("o.blb");
    const size_t b = size_t(size);
    EXPECT_EQ(HexAt(file, 0, 4), "0D 00 00 00");
    EXPECT_EQ(TcvMemory::ReadInt32(file.data(), b), 2);
    EXPECT_EQ(TcvMemory::ReadInt32(file.data(), 2 * b), -1);
    EXPECT_EQ(TcvMemory::ReadInt32(file.data(), 3 * b + 4), int32_t(large.size()));
    for (size_t n = 3; n < 12; ++n) EXPECT_EQ(TcvMemory::ReadInt32(file.data(), n * b), int32_t(n + 1)) << n;
    // Block 8 is the sixth block of the large value: before it come the first block's b - 8 bytes
    // and four blocks of b - 4. For size 1000 its data starts at value byte 992 + 4 * 996 = 4976.
    EXPECT_EQ(Text(TBytes(file.begin() + std::ptrdiff_t(8 * b + 4), file.begin() + std::ptrdiff_t(9 * b))),
              large.substr((b - 8) + 4 * (b - 4), b - 4));
    auto blob = Opened<TKdbBlobFile>("o.blb");
    EXPECT_FALSE(blob->IsDamaged());
    std::string read;
    EXPECT_EQ(blob->ReadString(1, read), 0);
    EXPECT_EQ(read, small);
    EXPECT_EQ(blob->ReadString(3, read), 0);
    EXPECT_EQ(read, large);
  }
}

TEST_F(BlobFileTest, HandMadeFileOfAnUnpageableBlockSizeIsRead) {
  // Block size 1000 (E8 03): a chain of 1500 bytes (DC 05), 992 in block 1
  // and 508 in block 2.
  const std::string value = Counting(1500);
  // The image is 3000 bytes long and does not fill one page of 8192. The last block must still
  // count as held, as it ends exactly at the end of the file.
  const TBytes file = Join({
      Block(1000, "03 00 00 00  02 00 00 00  E8 03 00 00"),
      Block(1000, "02 00 00 00  DC 05 00 00", value.substr(0, 992)),
      Block(1000, "FF FF FF FF", value.substr(992)),
  });
  WriteFile("hand.blb", file);
  auto blob = Opened<TKdbBlobFile>("hand.blb");
  EXPECT_FALSE(blob->IsDamaged());
  EXPECT_EQ(blob->GetBlockSize(), 1000);
  std::string read;
  EXPECT_EQ(blob->ReadString(1, read), 0);
  EXPECT_EQ(read, value);
}

// ---------------------------------------------------------------------------
// Encryption

TEST_F(BlobFileTest, BlocksAreEncryptedOneByOne) {
  // Files do not own their encryption. The array stands outside the loop, so the objects outlive
  // the files that use them.
  const std::unique_ptr<TKdbEncryption> encryptions[] = {
      std::make_unique<TKdbFastEncryption>(PasswordToFastKey(u"geheim")),
      std::make_unique<TKdbBlowfishEncryption>(u"geheim"),
      std::make_unique<TKdbRijndaelEncryption>(u"geheim"),
  };
  const std::string value = Counting(40);  // 24 bytes in block 1, 16 in block 2
  for (const auto& encryption : encryptions) {
    {
      auto blob = NewFile<TKdbBlobFile>("e.blb", 32);
      blob->SetEncryption(encryption.get());
      ASSERT_EQ(blob->CreateFile(), 0);
      ASSERT_EQ(blob->WriteString(0, value), 1);
      ASSERT_EQ(blob->Flush(), 0);
    }
    // The expected blocks are built plain, link and length included, and then encrypted as 32
    // bytes each. The header block stays plain, so the block size can be read before anything is
    // decrypted.
    TBytes block1 = Block(32, "02 00 00 00  28 00 00 00", value.substr(0, 24));
    TBytes block2 = Block(32, "FF FF FF FF", value.substr(24));
    encryption->Encrypt(block1.data(), 32);
    encryption->Encrypt(block2.data(), 32);
    const TBytes expected = Join({Block(32, "03 00 00 00  02 00 00 00  20 00 00 00"), block1, block2});
    const TBytes file = FileBytes("e.blb");
    EXPECT_EQ(HexAt(file, 0, 96), ToHex(expected.data(), expected.size()));

    auto blob = NewFile<TKdbBlobFile>("e.blb");
    // The encryption is not stored in the file, so the object that opens it must be given the same
    // one again.
    blob->SetEncryption(encryption.get());
    ASSERT_EQ(blob->OpenFile(false, false), 0);
    std::string read;
    EXPECT_EQ(blob->ReadString(1, read), 0);
    EXPECT_EQ(read, value);
    // Freeing rewrites the last block encrypted, with its new link.
    EXPECT_EQ(blob->FreeChain(1), 0);
    // Taking blocks 1 and 2 again means reading the link of free block 1 in decrypted form, so
    // free blocks are encrypted like those in use.
    EXPECT_EQ(blob->WriteString(0, value), 1);
    EXPECT_EQ(blob->ReadString(1, read), 0);
    EXPECT_EQ(read, value);
  }
}

TEST_F(BlobFileTest, EncryptedMemoRoundTrips) {
  TKdbRijndaelEncryption encryption(u"geheim");
  auto memo = NewFile<TKdbMemoFile>("e.mmo");
  memo->SetEncryption(&encryption);
  ASSERT_EQ(memo->CreateFile(), 0);
  const std::string text = std::string(300, 'q') + "\r\nEnde";
  ASSERT_EQ(memo->WriteString(0, text), 1);
  ASSERT_EQ(memo->Flush(), 0);
  // 71 is the letter q: were the block stored plain, the text would start with these four bytes.
  EXPECT_NE(HexAt(FileBytes("e.mmo"), 256 + 4, 4), "71 71 71 71") << "stored plain";
  std::string read;
  EXPECT_EQ(memo->ReadString(1, read), 0);
  EXPECT_EQ(read, text);
  EXPECT_EQ(memo->GetLength(1), int32_t(text.size()));
}

// ---------------------------------------------------------------------------
// Damaged files

TEST_F(BlobFileTest, DamagedHeadersAreFound) {
  struct Case {
    const char* What;
    std::string HeaderHex;
    bool Damaged;
    int32_t Write;  // the result of storing a small value
    int32_t Read;   // the result of reading the chain at block 1
  };
  // Blocks 1 and 2 hold a 12-byte blob (block size 16 unless the header
  // says otherwise).
  const Case cases[] = {
      {"sound", "03 00 00 00 02 00 00 00 10 00 00 00", false, 3, 0},
      {"block size 70000", "03 00 00 00 02 00 00 00 70 11 01 00", true, -113, -113},
      {"block size 65769", "03 00 00 00 02 00 00 00 E9 00 01 00", true, -113, -113},
      {"block size 15", "03 00 00 00 02 00 00 00 0F 00 00 00", true, -113, -113},
      {"block size 8", "03 00 00 00 02 00 00 00 08 00 00 00", true, -113, -113},
      {"block size 1", "03 00 00 00 02 00 00 00 01 00 00 00", true, -113, -113},
      {"block size -16", "03 00 00 00 02 00 00 00 F0 FF FF FF", true, -113, -113},
      {"block count -1", "03 00 00 00 FF FF FF FF 10 00 00 00", true, -113, -113},
      {"block count beyond the file", "03 00 00 00 00 02 00 00 10 00 00 00", true, -113, 0},
      {"next free 0", "00 00 00 00 02 00 00 00 10 00 00 00", true, -113, 0},
      {"next free beyond the file", "09 00 00 00 02 00 00 00 10 00 00 00", true, -113, 0},
      {"next free negative: empty free chain", "FF FF FF FF 02 00 00 00 10 00 00 00", false, 3, 0},
      {"next free of 28 bits", "FF FF FF 0F 02 00 00 00 10 00 00 00", false, -156, 0},
      {"next free beyond 28 bits", "00 00 00 10 02 00 00 00 10 00 00 00", false, -156, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const TBytes file = Join({Block(16, c.HeaderHex), Hex("02 00 00 00 0C 00 00 00 01 02 03 04 05 06 07 08"),
                              Hex("FF FF FF FF 09 0A 0B 0C 00 00 00 00 00 00 00 00")});
    WriteFile("d.blb", file);
    auto blob = Opened<TKdbBlobFile>("d.blb");
    EXPECT_EQ(blob->IsDamaged(), c.Damaged);
    std::string read;
    EXPECT_EQ(blob->ReadString(1, read), c.Read);
    EXPECT_EQ(blob->WriteString(0, "abc"), c.Write);
    // The last block of the freed chain has to take the old head as its link, so a head too large
    // to be a block number makes freeing fail as it does storing.
    EXPECT_EQ(blob->FreeChain(1), c.Write < 0 ? c.Write : 0);
    EXPECT_EQ(blob->Flush(), 0);
    // A refused write changes nothing.
    if (c.Write < 0) {
      // The comparison covers the length as well: a refused write must not make the 48-byte file
      // grow to a full page.
      EXPECT_EQ(FileBytes("d.blb"), file);
    }
  }
}

TEST_F(BlobFileTest, MemoFilesKeepTheirBlockSize) {
  // The header claims a block size of 70000, which would mark a blob file as damaged. A memo file
  // ignores the field and goes on with 256.
  WriteFile("m.mmo", Join({Block(256, "02 00 00 00 01 00 00 00 70 11 01 00"), Block(256, "FF FF FF FF", "ok")}));
  auto memo = Opened<TKdbMemoFile>("m.mmo");
  EXPECT_FALSE(memo->IsDamaged());
  EXPECT_EQ(memo->GetBlockSize(), 256);
  std::string read;
  EXPECT_EQ(memo->ReadString(1, read), 0);
  EXPECT_EQ(read, "ok");
}

TEST_F(BlobFileTest, FilesTooShortForAHeaderDoNotOpen) {
  WriteFile("empty.blb", {});
  auto blob = NewFile<TKdbBlobFile>("empty.blb");
  // An empty file opens but has no header to read, and a missing one cannot be opened at all; both
  // give the read error and leave the object closed.
  EXPECT_EQ(blob->OpenFile(false, false), -2);
  EXPECT_FALSE(blob->IsOpen());
  EXPECT_EQ(NewFile<TKdbMemoFile>("missing.mmo")->OpenFile(false, false), -2);
}

TEST_F(BlobFileTest, DamagedChainsAreFoundNeverFollowedForever) {
  // 252 characters without an end byte: the text has to go on in the next block, so the reader
  // must follow the link.
  const std::string full(252, 'x');
  struct Case {
    const char* What;
    bool Memo;
    TBytes File;
  };
  // All headers here are sound, so the damage shows when a chain is read. In the blob cycle the
  // length 0x28 = 40 fits the 44 bytes that four blocks can hold, so the length check passes and
  // the repeated block has to be noticed. The length 0x20 = 32 fits three blocks exactly, but the
  // chain ends after two, at 20 bytes. 1000 and -5 fail on the length itself.
  const Case cases[] = {
      {"memo cycle", true,
       Join({Block(256, "03 00 00 00 02 00 00 00 00 01 00 00"), Block(256, "02 00 00 00", full),
             Block(256, "01 00 00 00", full)})},
      {"memo link beyond the file", true,
       Join({Block(256, "03 00 00 00 02 00 00 00 00 01 00 00"), Block(256, "07 00 00 00", full),
             Block(256, "FF FF FF FF", "end")})},
      {"memo full block ending the chain", true,
       Join({Block(256, "02 00 00 00 01 00 00 00 00 01 00 00"), Block(256, "FF FF FF FF", full)})},
      {"blob cycle", false,
       Join({Block(16, "05 00 00 00 04 00 00 00 10 00 00 00"), Block(16, "02 00 00 00 28 00 00 00"),
             Block(16, "01 00 00 00"), Block(16, "04 00 00 00"), Block(16, "FF FF FF FF")})},
      {"blob link beyond the file", false,
       Join({Block(16, "03 00 00 00 02 00 00 00 10 00 00 00"), Block(16, "09 00 00 00 14 00 00 00"),
             Block(16, "FF FF FF FF")})},
      {"blob length beyond the chain", false,
       Join({Block(16, "04 00 00 00 03 00 00 00 10 00 00 00"), Block(16, "02 00 00 00 20 00 00 00"),
             Block(16, "FF FF FF FF"), Block(16, "FF FF FF FF")})},
      {"blob length beyond the file", false,
       Join({Block(16, "03 00 00 00 02 00 00 00 10 00 00 00"), Block(16, "02 00 00 00 E8 03 00 00"),
             Block(16, "FF FF FF FF")})},
      {"blob length negative", false,
       Join({Block(16, "02 00 00 00 01 00 00 00 10 00 00 00"), Block(16, "FF FF FF FF FB FF FF FF")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string name = c.Memo ? "c.mmo" : "c.blb";
    WriteFile(name, c.File);
    std::unique_ptr<TKdbBlockedBinaryFile> file;
    if (c.Memo)
      file = Opened<TKdbMemoFile>(name);
    else
      file = Opened<TKdbBlobFile>(name);
    const int32_t code = c.Memo ? -112 : -113;
    ASSERT_FALSE(file->IsDamaged());
    std::string read = "old";
    EXPECT_EQ(file->ReadString(1, read), code);
    EXPECT_EQ(read, "");
    EXPECT_TRUE(file->IsDamaged());
    EXPECT_EQ(file->WriteString(0, "x"), code);
    EXPECT_EQ(file->FreeChain(1), code);
    if (c.Memo) {
      auto* memo = static_cast<TKdbMemoFile*>(file.get());
      EXPECT_EQ(memo->GetLength(1), code);
    }
    // A fresh object finds the damage when freeing the chain, and leaves
    // the file as it was.
    file->Close();
    ASSERT_EQ(file->OpenFile(false, false), 0);
    EXPECT_EQ(file->FreeChain(1), code);
    EXPECT_EQ(file->Flush(), 0);
    EXPECT_EQ(FileBytes(name), c.File);
  }
}

// Header block counts far beyond the file: only the blocks the file holds
// count, so no length read from a block is taken beyond them (and nothing
// of that size is allocated).
TEST_F(BlobFileTest, BlockCountsBeyondTheFileAreNotTrusted) {
  // Nine bytes of a classic-encrypted table: block size 0 (4096), a block
  // count of 2^28 - 2; the zeros the cache reads beyond the file decrypt to
  // a length that the count would admit.
  TKdbFastEncryption classic(4711);
  // Decrypting a block of zeros shows what the reader would see beyond the end of the file. The
  // assertion keeps the test meaningful: were the length small, nothing would show that it had
  // been taken for real.
  TBytes zeros(4096, 0);
  classic.Decrypt(zeros.data(), 4096);
  ASSERT_GT(TcvMemory::ReadInt32(zeros.data(), 4), 1 << 24) << "the fixture needs a large length";
  WriteFile("nine.blb", Hex("03 00 00 00 FE FF FF 0F 00"));
  auto nine = NewFile<TKdbBlobFile>("nine.blb");
  nine->SetEncryption(&classic);
  ASSERT_EQ(nine->OpenFile(false, false), 0);
  EXPECT_TRUE(nine->IsDamaged());
  // No block lies within the nine bytes, so the count is cut from 2^28 - 2 to 0 and block 1 is
  // outside the file before its length is looked at.
  EXPECT_EQ(nine->GetBlockCount(), 0);
  std::string read = "old";
  EXPECT_EQ(nine->ReadString(1, read), -113);
  EXPECT_EQ(read, "");
  EXPECT_EQ(nine->GetSize(1), -113);

  // A plain file of one page: 15 blocks, each claiming 0x7FFFFF00 bytes and
  // linking to the next, the last one beyond the file; the header counts
  // 2^28 - 2 blocks.
  TBytes page = Block(512, "10 00 00 00 FE FF FF 0F 00 02 00 00");
  for (int32_t n = 1; n <= 15; ++n) {
    TBytes block = Block(512, "00 00 00 00 00 FF FF 7F");
    // Sets the low byte of the link, n + 1; block 15 thus links to 16, the first number beyond the
    // file.
    block[0] = uint8_t(n + 1);
    page.insert(page.end(), block.begin(), block.end());
  }
  WriteFile("huge.blb", page);
  auto huge = Opened<TKdbBlobFile>("huge.blb");
  EXPECT_TRUE(huge->IsDamaged());
  EXPECT_EQ(huge->GetBlockCount(), 15);
  for (int32_t n = 1; n <= 15; ++n) {
    read = "old";
    EXPECT_EQ(huge->ReadString(n, read), -113) << n;
    EXPECT_EQ(read, "");
    EXPECT_EQ(huge->GetSize(n), -113) << n;
  }
  std::vector<TKdbBlockTableEntry> table;
  int32_t count = 0, head = 0;
  EXPECT_EQ(huge->ReadBlockTable(table, count, head), 1);
  // The table reports the count as the header holds it, while GetBlockCount gives the count cut to
  // the file. The result 1 tells the caller that the two differ.
  EXPECT_EQ(count, 0x0FFFFFFE);
  EXPECT_EQ(table.size(), 15u);
  EXPECT_EQ(huge->RebuildFreeChain({1}), -113);
  EXPECT_EQ(huge->GetBlockCount(), 15);
}

// A file cut short at any block or page boundary, or inside a block: every
// value whose chain lies in what is left reads whole, every other one gives
// the damage code; nothing reads as the zeros beyond the cut.
TEST_F(BlobFileTest, ChainsRunningPastTheEndOfACutFileAreDamage) {
  TKdbFastEncryption fast(PasswordToFastKey(u"geheim"));
  // The cast gives both list elements the same type. Encrypted files matter here because zeros
  // beyond the cut decrypt to something other than zeros.
  for (TKdbEncryption* encryption : {static_cast<TKdbEncryption*>(nullptr), static_cast<TKdbEncryption*>(&fast)}) {
    for (const bool memo : {true, false}) {
      SCOPED_TRACE(::testing::Message() << (memo ? "memo" : "blob") << (encryption ? ", encrypted" : ""));
      const std::string name = memo ? "cut.mmo" : "cut.blb";
      const int32_t blockSize = memo ? KdbMemoBlockSize : 512;
      const int32_t code = memo ? -112 : -113;
      auto make = [&] {
        std::unique_ptr<TKdbBlockedBinaryFile> file;
        if (memo)
          file = NewFile<TKdbMemoFile>(name);
        else
          file = NewFile<TKdbBlobFile>(name, blockSize);
        file->SetEncryption(encryption);
        return file;
      };
      // Values of 1 to 9 blocks, one after the other, over two or three
      // pages of the cache.
      struct TValue {
        int32_t First, Last;
        std::string Text;
      };
      std::vector<TValue> values;
      {
        auto file = make();
        ASSERT_EQ(file->CreateFile(), 0);
        for (int32_t blocks = 1; blocks <= 9; ++blocks) {
          // Gives a value exactly the wanted number of blocks: the full ones before it plus 100
          // bytes in the last. For 3 memo blocks that is 2 * 252 + 100 = 604 characters.
          const size_t length = size_t(blocks - 1) * size_t(blockSize - 4) + 100;
          std::string text = memo ? std::string(length, char('a' + blocks)) : Counting(length);
          const int32_t first = file->WriteString(0, text);
          ASSERT_GT(first, 0);
          // In a new file the blocks are handed out in ascending order, so the block count after a
          // write is also the last block of that value, and its chain is First to Last.
          values.push_back({first, file->GetBlockCount(), text});
        }
        ASSERT_EQ(file->Flush(), 0);
      }
      const TBytes whole = FileBytes(name);
      const int64_t end = int64_t(values.back().Last + 1) * blockSize;
      // Steps of half a block cut in turn inside a block and at its end. The last cut, at end,
      // keeps all 45 blocks and must open undamaged.
      for (int64_t cut = blockSize / 2; cut <= end; cut += blockSize / 2) {
        SCOPED_TRACE(::testing::Message() << "cut at " << cut);
        WriteFile(name, TBytes(whole.begin(), whole.begin() + cut));
        auto file = make();
        ASSERT_EQ(file->OpenFile(false, false), 0);
        // A block cut in half does not count. For memo blocks a cut at 640 holds 640 / 256 - 1 = 1
        // block, and a cut at 128 gives -1, where nothing but the header is left.
        const int64_t held = cut / blockSize - 1;
        EXPECT_EQ(file->IsDamaged(), held < values.back().Last);
        for (const TValue& value : values) {
          // Values in front of the cut must still read, although the file is marked damaged as
          // soon as one counted block is missing.
          std::string read = "old";
          const bool kept = value.Last <= held;
          EXPECT_EQ(file->ReadString(value.First, read), kept ? 0 : code) << "value at " << value.First;
          EXPECT_EQ(read, kept ? value.Text : "");
        }
      }
    }
  }
}

TEST_F(BlobFileTest, BlobSizesAndHeadersOfFirstBlocks) {
  // Block 1 claims a length of -5 and block 2 one of 1000, where three blocks hold at most 8 + 2 *
  // 12 = 32 bytes; block 3 is a sound blob "AB". The checks go from sound to damaged, as the mark
  // stays once it is set.
  WriteFile("z.blb", Join({Block(16, "04 00 00 00 03 00 00 00 10 00 00 00"), Block(16, "FF FF FF FF FB FF FF FF"),
                          Block(16, "FF FF FF FF E8 03 00 00"), Block(16, "FF FF FF FF 02 00 00 00 41 42")}));
  auto blob = Opened<TKdbBlobFile>("z.blb");
  EXPECT_EQ(blob->GetSize(0), 0);
  EXPECT_EQ(blob->GetHeader(0), 0);
  EXPECT_EQ(blob->GetSize(3), 2);
  EXPECT_EQ(blob->GetHeader(3), 0x4241);
  // A record pointing outside the file: an error, but the file is sound.
  EXPECT_EQ(blob->GetSize(4), -113);
  EXPECT_EQ(blob->GetSize(-1), -113);
  EXPECT_FALSE(blob->IsDamaged());
  EXPECT_EQ(blob->GetSize(1), -113) << "negative length";
  EXPECT_TRUE(blob->IsDamaged());
  EXPECT_EQ(blob->GetHeader(2), -113) << "length beyond the file";
}

TEST_F(BlobFileTest, DamagedFreeChainLeavesTheOldValue) {
  struct Case {
    const char* What;
    std::string Block2Head, Block3Head;
  };
  // Block 1 holds "abc"; the free chain starts at block 2.
  const Case cases[] = {
      {"link 0", "00 00 00 00", "FF FF FF FF"},
      {"link beyond the file", "09 00 00 00", "FF FF FF FF"},
      {"negative link", "FE FF FF FF", "04 00 00 00"},
      {"cycle", "03 00 00 00", "02 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const TBytes file = Join({Block(256, "02 00 00 00 03 00 00 00 00 01 00 00"), Block(256, "FF FF FF FF", "abc"),
                              Block(256, c.Block2Head), Block(256, c.Block3Head)});
    WriteFile("fc.mmo", file);
    auto memo = Opened<TKdbMemoFile>("fc.mmo");
    // 801 bytes need four blocks: block 1 from the old value, 2 and 3 from the free chain, then
    // the one block 3 links to. That last step is where the cycle back to block 2 comes up. The
    // blocks are chosen before the first is written, so "abc" survives.
    EXPECT_EQ(memo->WriteString(1, std::string(800, 'n')), -112);
    EXPECT_TRUE(memo->IsDamaged());
    std::string read;
    EXPECT_EQ(memo->ReadString(1, read), 0);
    EXPECT_EQ(read, "abc");
    EXPECT_EQ(memo->Flush(), 0);
    EXPECT_EQ(FileBytes("fc.mmo"), file);
  }
}

// ---------------------------------------------------------------------------
// File operations

TEST_F(BlobFileTest, ClearLeavesTheHeaderOnly) {
  // One size below the page of 8192 and one above it. After the flush the file is 8192 bytes for
  // blocks of 512 and one whole header block for 16384.
  for (int32_t size : {512, 16384}) {
    auto blob = Created<TKdbBlobFile>("c.blb", size);
    ASSERT_EQ(blob->WriteString(0, Counting(size_t(size) * 5)), 1);
    ASSERT_EQ(blob->Flush(), 0);
    EXPECT_EQ(blob->Clear(), 0);
    EXPECT_EQ(blob->GetBlockCount(), 0);
    EXPECT_EQ(blob->GetNextFree(), 1);
    ASSERT_EQ(blob->Flush(), 0);
    const TBytes file = FileBytes("c.blb");
    EXPECT_EQ(file.size(), size_t(std::max(size, 8192))) << size;
    TBytes header = Hex("01 00 00 00 00 00 00 00");
    Put(header, 8, TBytes{uint8_t(size), uint8_t(size >> 8), 0, 0});
    EXPECT_EQ(HexAt(file, 0, 12), ToHex(header.data(), header.size())) << size;
    EXPECT_EQ(blob->WriteString(0, "again"), 1);
  }
}

TEST_F(BlobFileTest, BlockTableListsEveryBlock) {
  WriteFile("t.blb", Join({Block(16, "03 00 00 00 02 00 00 00 10 00 00 00"),
                          Hex("02 00 00 00 0C 00 00 00 01 02 03 04 05 06 07 08"),
                          Hex("FF FF FF FF 09 0A 0B 0C 00 00 00 00 00 00 00 00")}));
  auto blob = Opened<TKdbBlobFile>("t.blb");
  std::vector<TKdbBlockTableEntry> table;
  int32_t count = 0, head = 0;
  EXPECT_EQ(blob->ReadBlockTable(table, count, head), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(head, 3);
  ASSERT_EQ(table.size(), 2u);
  // The field is the block's length only in a first block. In block 2 the same bytes are value
  // data (09 0A 0B 0C), so its entry is not checked.
  EXPECT_EQ(table[0].FirstBlockInfo, 12);
  EXPECT_EQ(table[0].Link, 2);
  EXPECT_EQ(table[1].Link, -1);

  // A header counting more blocks than the file holds: marked damaged, and
  // the table says so.
  WriteFile("t.mmo", Join({Block(256, "29 00 00 00 28 00 00 00 00 01 00 00"), Block(256, "FF FF FF FF", "end"),
                          Block(256, "FF FF FF FF", std::string(252, 'f'))}));
  auto memo = Opened<TKdbMemoFile>("t.mmo");
  EXPECT_TRUE(memo->IsDamaged());
  EXPECT_EQ(memo->ReadBlockTable(table, count, head), 1);
  EXPECT_EQ(count, 40);
  ASSERT_EQ(table.size(), 2u);  // the blocks the file holds, not the zeros of the cache's page beyond them
  EXPECT_EQ(table[0].FirstBlockInfo, -1);
  EXPECT_TRUE(table[0].EndFlag);
  EXPECT_FALSE(table[1].EndFlag);
}

TEST_F(BlobFileTest, RebuildingTheFreeChainFreesWhatNoChainUses) {
  // Blob 1 in block 1, blob 2 in blocks 3 and 5; the header's free chain
  // runs into both values, as a crash between page writes can leave it.
  const TBytes file = Join({Hex("03 00 00 00 06 00 00 00 10 00 00 00 00 00 00 00"),
                            Hex("FF FF FF FF 04 00 00 00 61 62 63 64 00 00 00 00"),
                            Hex("01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
                            Hex("05 00 00 00 0C 00 00 00 01 02 03 04 05 06 07 08"),
                            Hex("03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
                            Hex("FF FF FF FF 09 0A 0B 0C 00 00 00 00 00 00 00 00"),
                            Hex("02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")});
  WriteFile("f.blb", file);
  auto blob = Opened<TKdbBlobFile>("f.blb");
  // 0 stands for a record without a value. The chains use blocks 1, 3 and 5, so 2, 4 and 6 become
  // free: the header points to 2, the links run 2, 4, 6, and 6 links to 7, the number after the
  // last block.
  EXPECT_EQ(blob->RebuildFreeChain({1, 0, 3}), 0);
  EXPECT_EQ(blob->Flush(), 0);
  const TBytes expected = Join({Hex("02 00 00 00 06 00 00 00 10 00 00 00 00 00 00 00"),
                                Hex("FF FF FF FF 04 00 00 00 61 62 63 64 00 00 00 00"),
                                Hex("04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
                                Hex("05 00 00 00 0C 00 00 00 01 02 03 04 05 06 07 08"),
                                Hex("06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
                                Hex("FF FF FF FF 09 0A 0B 0C 00 00 00 00 00 00 00 00"),
                                Hex("07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")});
  EXPECT_EQ(HexAt(FileBytes("f.blb"), 0, expected.size()), ToHex(expected.data(), expected.size()));
  EXPECT_EQ(blob->WriteString(0, "xyz"), 2);
  EXPECT_EQ(blob->GetNextFree(), 4);

  // A chain that leaves the file: the blocks before the break stay used,
  // the answer tells of the damage, and the file takes writes again.
  WriteFile("f.blb", file);
  auto broken = Opened<TKdbBlobFile>("f.blb");
  // Block 9 lies outside the file. Blob 2 is not named this time, so its blocks 3 and 5 are free
  // as well, and the free chain again starts at 2.
  EXPECT_EQ(broken->RebuildFreeChain({1, 9}), -113);
  EXPECT_FALSE(broken->IsDamaged());
  EXPECT_EQ(broken->GetNextFree(), 2);
  EXPECT_EQ(broken->WriteString(0, "new"), 2);
}

TEST_F(BlobFileTest, RefreshTakesTheHeaderAnotherClientWrote) {
  auto writer = Created<TKdbMemoFile>("r.mmo");
  ASSERT_EQ(writer->Flush(), 0);
  // The second session makes the reader another client with its own copy of the header fields,
  // which it took while the file still had no blocks.
  auto reader = NewFile<TKdbMemoFile>("r.mmo", 0, 2);
  ASSERT_EQ(reader->OpenFile(false, false), 0);
  ASSERT_EQ(writer->WriteString(0, "neu"), 1);
  ASSERT_EQ(writer->Flush(), 0);
  std::string read;
  EXPECT_EQ(reader->ReadString(1, read), -112) << "block 1 is not yet in the reader's header";
  reader->Close();
  ASSERT_EQ(reader->OpenFile(false, false), 0);
  EXPECT_EQ(writer->WriteString(0, "zwei"), 2);
  ASSERT_EQ(writer->Flush(), 0);
  // The reader still counts one block; reading the header again brings block 2 within its range
  // without closing the file.
  EXPECT_EQ(reader->Refresh(), 0);
  EXPECT_EQ(reader->GetBlockCount(), 2);
  EXPECT_EQ(reader->ReadString(2, read), 0);
  EXPECT_EQ(read, "zwei");
  EXPECT_EQ(reader->Reload(), 0);
  EXPECT_EQ(reader->ReopenFile(), 0);
  EXPECT_EQ(reader->ReadString(1, read), 0);
  EXPECT_EQ(read, "neu");
}

TEST_F(BlobFileTest, ReadOnlyFilesRefuseWrites) {
  // The file object is a temporary that closes at the end of this statement, and closing does not
  // flush; without the call the header would not reach the disk.
  Created<TKdbBlobFile>("ro.blb", 512)->Flush();
  auto blob = Opened<TKdbBlobFile>("ro.blb", true);
  EXPECT_EQ(blob->WriteString(0, "x"), -3);
  EXPECT_EQ(blob->Clear(), -3);
  // The refusal comes from the way the file was opened, so it gives the write error and must not
  // mark the file as damaged.
  EXPECT_FALSE(blob->IsDamaged());
}

}  // namespace
