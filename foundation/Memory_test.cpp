/*
 * Checks the TcvMemory readers and writers against exact byte patterns for numbers, 6-byte reals,
 * counted and null-terminated texts, GUIDs and raw blocks. Values are written at a byte offset
 * from a base pointer, compared as raw bytes where the layout matters, and read back. Buffers
 * prefilled with 0xEE show where a writer stopped, since a byte it did not touch keeps that value.
 */
#include "foundation/Memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/Precondition.h"

namespace {

using TBytes = std::vector<uint8_t>;

// From + Count must not exceed B.size(), as the iterators are not checked.
TBytes Slice(const TBytes& B, size_t From, size_t Count) { return TBytes(B.begin() + From, B.begin() + From + Count); }

}  // namespace

TEST(MemoryTest, IntegersAndDoublesAreLittleEndianAtAnyOffset) {
  TBytes b(32, 0xEE);
  // The fields lie end to end from offset 1 (1-2, 3-6, 7-14, 15-22, 23, 24), so the wider ones are
  // unaligned and a write that is too long damages its neighbour.
  TcvMemory::WriteInt16(b.data(), 1, -2);
  TcvMemory::WriteInt32(b.data(), 3, 0x12345678);
  TcvMemory::WriteInt64(b.data(), 7, -0x0102030405060708LL);
  TcvMemory::WriteDouble(b.data(), 15, 1.5);
  TcvMemory::WriteInt8(b.data(), 23, -1);
  TcvMemory::WriteUInt8(b.data(), 24, 200);
  EXPECT_EQ(Slice(b, 0, 3), (TBytes{0xEE, 0xFE, 0xFF}));
  EXPECT_EQ(Slice(b, 3, 4), (TBytes{0x78, 0x56, 0x34, 0x12}));
  // Two's complement, lowest byte first: 0x08 negated gives 0xF8, and the higher bytes are
  // inverted, 0x07 to 0xF8 up to 0x01 to 0xFE.
  EXPECT_EQ(Slice(b, 7, 8), (TBytes{0xF8, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE}));
  EXPECT_EQ(Slice(b, 15, 8), (TBytes{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
  EXPECT_EQ(TcvMemory::ReadInt16(b.data(), 1), -2);
  EXPECT_EQ(TcvMemory::ReadInt32(b.data(), 3), 0x12345678);
  EXPECT_EQ(TcvMemory::ReadInt64(b.data(), 7), -0x0102030405060708LL);
  EXPECT_EQ(TcvMemory::ReadDouble(b.data(), 15), 1.5);
  // The 0xFF stored for -1 reads as 255, without sign extension.
  EXPECT_EQ(TcvMemory::ReadInt8(b.data(), 23), 255);
  EXPECT_EQ(TcvMemory::ReadUInt8(b.data(), 24), 200);
}

TEST(MemoryTest, Real48) {
  struct TCase {
    TBytes Bytes;
    double Value;
  };
  // Byte 0 is the exponent plus 129, and the top bit of byte 5 is the sign. The other 39 bits are
  // the fraction after an implied 1: 0x82 with 0x40 is 2^(130-129) * 1.5 = 3.
  const TCase cases[] = {
      {{0, 0, 0, 0, 0, 0}, 0.0},
      {{0x81, 0, 0, 0, 0, 0}, 1.0},
      {{0x81, 0, 0, 0, 0, 0x80}, -1.0},
      {{0x82, 0, 0, 0, 0, 0x40}, 3.0},        // 1.5 * 2
      {{0x7F, 0, 0, 0, 0, 0}, 0.25},
      {{0x84, 0, 0, 0, 0, 0x20}, 10.0},       // 1.25 * 8
      {{0x89, 0, 0, 0, 0xC0, 0x7F}, 511.5},   // (1 + 511/512) * 256
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TcvMemory::ReadReal48(c.Bytes.data(), 0), c.Value) << c.Value;
    TBytes out(8, 0xEE);
    TcvMemory::WriteReal48(out.data(), 1, c.Value);
    EXPECT_EQ(Slice(out, 1, 6), c.Bytes) << c.Value;
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[7], 0xEE);
  }
  // A damaged exponent of 0 reads as 0 whatever the mantissa.
  TBytes zeroExp{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(TcvMemory::ReadReal48(zeroExp.data(), 0), 0.0);

  // The nearest 6-byte real: 39 mantissa bits, so 0.1 comes back within 2^-43.
  TBytes b(6);
  TcvMemory::WriteReal48(b.data(), 0, 0.1);
  EXPECT_NEAR(TcvMemory::ReadReal48(b.data(), 0), 0.1, std::ldexp(1.0, -43));
  // Below the smallest exponent, 2^-128 or about 2.9e-39, the value becomes zero and replaces all
  // six bytes left from 0.1.
  TcvMemory::WriteReal48(b.data(), 0, 1e-40);
  EXPECT_EQ(b, TBytes(6, 0));
  // The largest exponent byte, 255, reaches just under 2^127, about 1.7e38.
  EXPECT_THROW(TcvMemory::WriteReal48(b.data(), 0, 1e39), EConvertError);
  EXPECT_THROW(TcvMemory::WriteReal48(b.data(), 0, NAN), EConvertError);
}

TEST(MemoryTest, TextWriters) {
  TBytes b(400, 0xEE);
  // With -1 the only limit is the length byte, so 300 characters are cut to 255.
  TcvMemory::WriteStr8(b.data(), 0, -1, std::string(300, 'x'));
  EXPECT_EQ(b[0], 255);
  EXPECT_EQ(b[255], 'x');
  EXPECT_EQ(b[256], 0xEE);
  EXPECT_EQ(TcvMemory::ReadStr8(b.data(), 0), std::string(255, 'x'));

  b.assign(b.size(), 0xEE);
  TcvMemory::WriteStr8(b.data(), 0, 10, "abc");
  EXPECT_EQ(Slice(b, 0, 5), (TBytes{3, 'a', 'b', 'c', 0xEE}));

  // Both the limit and the stored length count 16-bit units, not bytes: 2 units take 4 bytes after
  // the length.
  TcvMemory::WriteStr16W(b.data(), 10, 2, u"\u00E4\u20ACxyz");
  EXPECT_EQ(Slice(b, 10, 7), (TBytes{2, 0, 0xE4, 0, 0xAC, 0x20, 0xEE}));
  EXPECT_EQ(TcvMemory::ReadStr16W(b.data(), 10), u"\u00E4\u20AC");

  TcvMemory::WriteStr16(b.data(), 20, -1, "hi");
  EXPECT_EQ(Slice(b, 20, 5), (TBytes{2, 0, 'h', 'i', 0xEE}));
  EXPECT_EQ(TcvMemory::ReadStr16(b.data(), 20), "hi");

  // The limit of 3 leaves out the terminating null, so 4 bytes are written.
  TcvMemory::WriteZStr(b.data(), 30, 3, "abcdef");
  EXPECT_EQ(Slice(b, 30, 5), (TBytes{'a', 'b', 'c', 0, 0xEE}));
  EXPECT_EQ(TcvMemory::ReadZStr(b.data(), 30), "abc");

  TBytes w{'o', 0, 'k', 0, 0, 0, 'z', 0};
  EXPECT_EQ(TcvMemory::ReadZStrW(w.data(), 0), u"ok");
}

TEST(MemoryTest, LengthsOf32768AndMoreReadAsEmpty) {
  // 0x8000 and 0xFFFF have the top bit set; taken as real lengths they would lead far past these 6
  // bytes.
  TBytes b{0x00, 0x80, 'a', 'b', 0xFF, 0xFF};
  EXPECT_EQ(TcvMemory::ReadStr16(b.data(), 0), "");
  EXPECT_EQ(TcvMemory::ReadStr16W(b.data(), 0), u"");
  EXPECT_EQ(TcvMemory::ReadStr16W(b.data(), 4), u"");
}

TEST(MemoryTest, GuidsAndBlocks) {
  TGUID g;
  for (int i = 0; i < 16; ++i) g.Bytes[i] = static_cast<uint8_t>(i + 1);
  TBytes b(18, 0);
  TcvMemory::WriteGuid(b.data(), 1, g);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[16], 16);
  EXPECT_EQ(TcvMemory::ReadGuid(b.data(), 1), g);

  void* block = TcvMemory::Alloc(16, true);
  EXPECT_EQ(TcvMemory::ReadInt64(block, 8), 0);
  TcvMemory::WriteInt32(block, 12, 77);
  // The test keeps using block, so Realloc must leave the new address in it and preserve the
  // contents.
  TcvMemory::Realloc(block, 4096);
  EXPECT_EQ(TcvMemory::ReadInt32(block, 12), 77);
  TcvMemory::Copy(block, 12, block, 14, 4);  // overlapping
  EXPECT_EQ(TcvMemory::ReadInt16(block, 14), 77);
  TcvMemory::CopyFromStr("hello", 1, block, 0, 3);
  EXPECT_EQ(TcvMemory::ReadInt8(block, 0), 'e');
  EXPECT_EQ(TcvMemory::ReadInt8(block, 2), 'l');
  // 3 characters from index 3 would need 6, but "hello" has 5.
  EXPECT_THROW(TcvMemory::CopyFromStr("hello", 3, block, 0, 3), EcvPreconditionFailed);
  TcvMemory::Dispose(block);
}
