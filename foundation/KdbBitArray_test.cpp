/*
 * Exercises the bit array through its public calls and compares raw bytes with expected patterns.
 * BytesOf reads an array out and ArrayOf builds a fixed one, so whole blocks are compared at once.
 * The cases cover growth, the bounds of fixed arrays, blocks owned by the caller, arrays of
 * unequal length and the slots.
 */
#include "foundation/KdbBitArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/Precondition.h"

namespace {

class KdbBitArrayTest : public ::testing::Test {
protected:
  // The slots are process-wide, so a copy left by one test would reach later ones in the same run
  // and could spoil the check of a slot never saved.
  void TearDown() override { TKdbBitArray::ResetSlots(); }
};

std::vector<uint8_t> BytesOf(const TKdbBitArray& A) { return {A.Bits(), A.Bits() + A.ByteCount()}; }

std::unique_ptr<TKdbBitArray> ArrayOf(const std::vector<uint8_t>& Bytes) {
  auto a = std::make_unique<TKdbBitArray>(static_cast<int32_t>(Bytes.size() * 8), false);
  // Writes through the raw pointer, past SetBit and its check; the array was sized from Bytes, so
  // the copy fits exactly.
  std::copy(Bytes.begin(), Bytes.end(), a->Bits());
  return a;
}

}  // namespace

TEST_F(KdbBitArrayTest, GrowingAtLeastDoublesAndClearsTheNewBits) {
  struct Case {
    int32_t BitCount;
    int32_t Bit;
    int32_t ByteCount;  // after setting Bit
    int32_t NewBitCount;
  };
  for (Case c : {Case{10, 16, 4, 32},    // 2 * 2 beats 16 div 8 + 1
                 Case{10, 12, 4, 32},    // at or past BitCount grows, even inside the bytes
                 Case{10, 9, 2, 10},     // below BitCount: no growth
                 Case{10, 100, 13, 104}, // 100 div 8 + 1 beats 2 * 2
                 Case{0, 0, 1, 8}}) {
    SCOPED_TRACE(c.Bit);
    TKdbBitArray a(c.BitCount, true);
    EXPECT_EQ(a.ByteCount(), (c.BitCount + 7) / 8);
    // The empty array already grows here, to max(2 * 0, 1 / 8 + 1) = 1 byte, so the later
    // Include(0) finds its byte. For 10 bits, bit 1 is below BitCount and nothing grows.
    a.Include(1);
    a.Include(c.Bit);
    EXPECT_EQ(a.ByteCount(), c.ByteCount);
    EXPECT_EQ(a.BitCount(), c.NewBitCount);
    // Only bit 1 and c.Bit were set, so a higher count would mean that new bytes did not start at
    // zero.
    EXPECT_EQ(a.CountBits(), c.Bit == 1 ? 1 : 2);
    EXPECT_TRUE(a.Contains(c.Bit));
    a.Exclude(c.Bit);
    EXPECT_FALSE(a.GetBit(c.Bit));
  }
}

TEST_F(KdbBitArrayTest, FixedArrayKeepsToItsBytes) {
  TKdbBitArray a(10, false);
  a.Include(15);  // beyond BitCount but inside the last byte
  EXPECT_EQ(a.Bits()[1], 0x80);
  EXPECT_THROW(a.Include(16), EcvPreconditionFailed);
  EXPECT_THROW(a.Include(-1), EcvPreconditionFailed);
  EXPECT_EQ(a.ByteCount(), 2);
  // -1 divides to byte 0 and -8 to byte -1, so both depend on the sign test in GetBit.
  for (int32_t bit : {16, 1000, -1, -8}) EXPECT_FALSE(a.GetBit(bit)) << bit;
}

TEST_F(KdbBitArrayTest, SetAllLeavesBitsBeyondTheCountClear) {
  struct Case {
    int32_t BitCount;
    std::vector<uint8_t> Bytes;
  };
  // 17 bits take 3 bytes with 17 % 8 = 1 bit in the last, hence 0x01. 8 bits leave no partial
  // byte, and 0 bits leave no last byte to trim.
  for (const Case& c : {Case{10, {0xFF, 0x03}}, Case{8, {0xFF}}, Case{1, {0x01}}, Case{17, {0xFF, 0xFF, 0x01}},
                        Case{0, {}}}) {
    TKdbBitArray a(c.BitCount, false);
    a.SetAll();
    EXPECT_EQ(BytesOf(a), c.Bytes) << c.BitCount;
    EXPECT_EQ(a.CountBits(), c.BitCount);
    a.Clear();
    EXPECT_EQ(a.CountBits(), 0);
  }
}

TEST_F(KdbBitArrayTest, WorksOnTheCallersBlockLeastSignificantBitFirst) {
  // The third byte lies outside the 10 bits and would show a write past the array's end.
  uint8_t block[3] = {0, 0, 0x5A};
  auto a = TKdbBitArray::CreateOnBuffer(9, block);
  EXPECT_TRUE(a->Borrowed());
  EXPECT_EQ(a->BitCount(), 10);
  EXPECT_EQ(a->ByteCount(), 2);
  a->Include(0);
  a->Include(9);
  a->Include(3);
  // Bits 0 and 3 give 1 + 8 = 0x09; bit 9 is bit 1 of the second byte, 0x02.
  EXPECT_EQ(block[0], 0x09);
  EXPECT_EQ(block[1], 0x02);
  EXPECT_THROW(a->Include(16), EcvPreconditionFailed);  // never grows
  a->SetAll();
  EXPECT_EQ(block[1], 0x03);
  EXPECT_EQ(block[2], 0x5A);  // the byte behind stays
  a.reset();                  // does not free the block
  EXPECT_EQ(block[0], 0xFF);
  // Bits 0 to 7 need one byte, so a null block is refused.
  EXPECT_THROW(TKdbBitArray::CreateOnBuffer(7, nullptr), EcvPreconditionFailed);
}

TEST_F(KdbBitArrayTest, SetOperationsCoverTheCommonBytes) {
  struct Case {
    void (*Operation)(TKdbBitArray&, const TKdbBitArray&);
    std::vector<uint8_t> Dest, Source, Result;
  };
  // In the Subtract row 0xF0 & ~0xAA is 0xF0 & 0x55 = 0x50. The 0x33 has no partner in Source and
  // stays; in the last row Source is the longer one and its 0xFF is ignored.
  const Case cases[] = {
      {TKdbBitArray::Copy, {0xF0, 0x0F, 0x33}, {0xAA, 0x55}, {0xAA, 0x55, 0x33}},
      {TKdbBitArray::Intersect, {0xF0, 0x0F, 0x33}, {0xAA, 0x55}, {0xA0, 0x05, 0x33}},
      {TKdbBitArray::Union, {0xF0, 0x0F, 0x33}, {0xAA, 0x55}, {0xFA, 0x5F, 0x33}},
      {TKdbBitArray::Subtract, {0xF0, 0x0F, 0x33}, {0xAA, 0x55}, {0x50, 0x0A, 0x33}},
      {TKdbBitArray::Union, {0x01}, {0x80, 0xFF}, {0x81}},
  };
  for (const Case& c : cases) {
    auto dest = ArrayOf(c.Dest);
    auto source = ArrayOf(c.Source);
    c.Operation(*dest, *source);
    EXPECT_EQ(BytesOf(*dest), c.Result);
    EXPECT_EQ(BytesOf(*source), c.Source);
  }
}

TEST_F(KdbBitArrayTest, SlotsKeepCopiesUnderTheLowFourBits) {
  TKdbBitArray a(20, true);
  a.Include(3);
  a.Include(19);
  a.SaveToSlot(17);  // slot 1
  a.Clear();
  a.Include(5);
  a.SaveToSlot(2);
  a.SaveToSlot(2);  // replaces (and frees) the copy before

  TKdbBitArray b(20, false);
  b.LoadFromSlot(1);
  // Bit 3 is 0x08 in byte 0, and bit 19 is bit 3 of byte 2, again 0x08.
  EXPECT_EQ(BytesOf(b), (std::vector<uint8_t>{0x08, 0x00, 0x08}));
  // 18 & 15 is 2, the copy that holds only bit 5, 0x20.
  b.LoadFromSlot(18);
  EXPECT_EQ(BytesOf(b), (std::vector<uint8_t>{0x20, 0x00, 0x00}));

  // A slot never saved leaves the array as it is.
  b.LoadFromSlot(7);
  EXPECT_EQ(BytesOf(b), (std::vector<uint8_t>{0x20, 0x00, 0x00}));

  // The copy does not follow its original, and loading takes the common bytes.
  a.Include(6);
  TKdbBitArray small(8, false);
  small.SetAll();
  // Slot 2 was saved before Include(6), so 0x20 and not 0x60 proves the copy independent. Only the
  // first of its 3 bytes fits.
  small.LoadFromSlot(2);
  EXPECT_EQ(BytesOf(small), (std::vector<uint8_t>{0x20}));
  TKdbBitArray large(40, false);
  large.SetAll();
  // The slot has 3 bytes, so the last two keep the 0xFF from SetAll.
  large.LoadFromSlot(1);
  EXPECT_EQ(BytesOf(large), (std::vector<uint8_t>{0x08, 0x00, 0x08, 0xFF, 0xFF}));
}
