/*
 * Checks the layouts byte by byte against a stream held in memory. Writers fill the vector behind
 * TVectorStream, which is compared with hand-written bytes; readers also start from such bytes, so
 * a mistake made alike in a writer and its reader still shows. Reads and writes share one
 * position, so a test that reads back what it wrote has to rewind first. The tests of refused
 * texts also check that nothing reached the stream.
 */
#include "foundation/StreamStrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/classlib/Classes.h"

namespace {

// A stream over a byte vector, enough for the stream string routines.
class TVectorStream : public TStream {
public:
  explicit TVectorStream(std::vector<uint8_t> Bytes = {}) : Bytes(std::move(Bytes)) {}

  // Gives what is left when fewer than Count bytes remain, and 0 at or past the end; the readers
  // under test turn such a short read into EReadError.
  int32_t Read(void* Buffer, int32_t Count) override {
    int32_t n = static_cast<int32_t>(std::clamp<int64_t>(int64_t(Bytes.size()) - FPos, 0, Count));
    if (n > 0) std::memcpy(Buffer, Bytes.data() + FPos, n);
    FPos += n;
    return n;
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    // Grows the vector just as far as needed; after a Seek past the end the gap becomes zero
    // bytes.
    if (FPos + Count > int64_t(Bytes.size())) Bytes.resize(FPos + Count);
    std::memcpy(Bytes.data() + FPos, Buffer, Count);
    FPos += Count;
    return Count;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int64_t base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? FPos : Bytes.size();
    FPos = base + Offset;
    return FPos;
  }
  void SetSize(int64_t NewSize) override { Bytes.resize(NewSize); }

  std::vector<uint8_t> Bytes;

private:
  int64_t FPos = 0;
};

}  // namespace

TEST(StreamStringsTest, WritesTheLayouts) {
  TVectorStream s;
  WriteStr16(s, "ab");
  WriteStr32(s, "c");
  WriteStr16W(s, u"\u00E4\u20AC");
  WriteStr32W(s, u"x");
  WriteStr16(s, "");
  // The low byte comes first: U+20AC is stored as AC 20. The last two zero bytes are the whole
  // empty Str16.
  std::vector<uint8_t> expected = {0x02, 0x00, 'a',  'b',  0x01, 0x00, 0x00, 0x00, 'c',  0x02, 0x00, 0xE4, 0x00,
                                   0xAC, 0x20, 0x01, 0x00, 0x00, 0x00, 'x',  0x00, 0x00, 0x00};
  EXPECT_EQ(s.Bytes, expected);
}

TEST(StreamStringsTest, FixedStrWPadsToTheField) {
  TVectorStream s;
  WriteFixedStrW(s, u"ab", 5);
  std::vector<uint8_t> expected = {0x02, 0x00, 'a', 0x00, 'b', 0x00, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(s.Bytes, expected);

  s.Bytes.push_back(0x7F);  // the next field
  s.SetPosition(0);
  EXPECT_EQ(ReadFixedStrW(s, 5), u"ab");
  // 2 + 2 * 5 = 12: the three padding units are passed over too, and the 0x7F stays for the next
  // read.
  EXPECT_EQ(s.GetPosition(), 12);

  TVectorStream full;
  WriteFixedStrW(full, u"abcde", 5);
  EXPECT_EQ(full.Bytes.size(), 12u);
}

TEST(StreamStringsTest, ReadsHandWrittenBytes) {
  TVectorStream s({0x03, 0x00, 'x', 'y', 0xFC,             // Str16 "xyü"
                   0x01, 0x00, 0x3A, 0x04,                 // Str16W "Ъ"
                   0x02, 0x00, 0x00, 0x00, 'o', 0, 'k', 0,  // Str32W "ok"
                   0xFF, 0xFF, 0xFF, 0xFF,                 // Str32W with count -1
                   0x00, 0x00, 0x00, 0x00});               // Str32W with count 0
  EXPECT_EQ(ReadStr16(s), std::string("xy\xFC"));
  EXPECT_EQ(ReadStr16W(s), u"\u043A");
  EXPECT_EQ(ReadStr32W(s), u"ok");
  // A count of -1 takes just its own four bytes.
  EXPECT_EQ(ReadStr32W(s), u"");
  EXPECT_EQ(ReadStr32W(s), u"");
  EXPECT_EQ(s.GetPosition(), int64_t(s.Bytes.size()));
}

TEST(StreamStringsTest, RefusesTextsTooLongForTheirPrefix) {
  TVectorStream s;
  EXPECT_THROW(WriteStr16(s, std::string(65536, 'a')), EWriteError);
  EXPECT_THROW(WriteStr16W(s, std::u16string(65536, u'a')), EWriteError);
  EXPECT_THROW(WriteFixedStrW(s, u"abcdef", 5), EWriteError);
  // Empty means that not even a length went out before the exceptions.
  EXPECT_TRUE(s.Bytes.empty());

  WriteStr16(s, std::string(65535, 'a'));
  EXPECT_EQ(s.Bytes.size(), 2u + 65535u);
  EXPECT_EQ(s.Bytes[0], 0xFF);
  EXPECT_EQ(s.Bytes[1], 0xFF);
}

TEST(StreamStringsTest, DamagedCountsRaiseReadError) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::u16string (*Read)(TStream&);
  };
  auto fixed5 = [](TStream& S) { return ReadFixedStrW(S, 5); };
  // The first case has all six units in the stream, so it is the field size of 5 that refuses it.
  const TCase cases[] = {
      {"count beyond the field", {0x06, 0x00, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0}, fixed5},
      {"padding cut off", {0x01, 0x00, 'a', 0, 0, 0}, fixed5},
      {"Str32W count beyond the stream", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}, ReadStr32W},
      {"Str32W cut short", {0x02, 0x00, 0x00, 0x00, 'a', 0}, ReadStr32W},
      {"Str16W cut short", {0x02, 0x00, 'a', 0}, ReadStr16W},
      {"count cut short", {0x02}, ReadStr16W},
  };
  for (const TCase& c : cases) {
    TVectorStream s(c.Bytes);
    EXPECT_THROW(c.Read(s), EReadError) << c.Name;
  }
  // Kept out of the table because ReadStr16 returns a std::string and does not fit the Read
  // pointer.
  TVectorStream shortStr16({0x05, 0x00, 'a'});
  EXPECT_THROW(ReadStr16(shortStr16), EReadError);
}

TEST(StreamStringsTest, FixedStringFieldHoldsTextAndZeros) {
  TVectorStream s;
  WriteFixedString(s, "ab", 5);
  EXPECT_EQ(s.Bytes, (std::vector<uint8_t>{'a', 'b', 0, 0, 0}));
  WriteFixedString(s, "abcd", 5);
  EXPECT_THROW(WriteFixedString(s, "abcde", 5), EWriteError);
  // The length 3 is given because a plain literal would end at its zero byte.
  EXPECT_THROW(WriteFixedString(s, std::string("a\0b", 3), 5), EWriteError);
  EXPECT_EQ(s.Bytes.size(), 10u);

  // Bytes after the first zero carry nothing; a field without one gives
  // its first Size - 1 bytes.
  TVectorStream r({'x', 0, 'y', 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g'});
  EXPECT_EQ(ReadFixedString(r, 5), "x");
  // The fifth byte, e, is consumed but not delivered, so the position is 10 and the two bytes left
  // are too few for a third field.
  EXPECT_EQ(ReadFixedString(r, 5), "abcd");
  EXPECT_EQ(r.GetPosition(), 10);
  EXPECT_THROW(ReadFixedString(r, 5), EReadError);
}
