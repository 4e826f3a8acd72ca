/*
 * Writes values into fields placed by hand in byte buffers, compares the stored bytes with
 * expected hex and reads them back, through both the typed routines and the engine-value ones.
 * Several tests run tables of cases whose rows carry a small function that builds the value, so a
 * new type or limit is usually one more row. Record, GuardsKept and BufferHex work as a set: the
 * field lies at offset 3 between guard bytes, and a write must leave the guards alone. Other tests
 * damage buffers or misplace fields on purpose and expect clamped reads or exceptions. The tests
 * share only constants and helper functions, so they can run in any order.
 */
#include "storage/KdbFieldCodec.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/Memory.h"
#include "foundation/Precondition.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"

namespace {

using TMake = void (*)(TKdbVariant&);

// A tick is 100 ns, so 37845 * kTicksPerSecond is 10:30:45, and 2500000 ticks more add 250 ms.
constexpr TKdbTicks kTicksPerSecond = 10000000;
// Neither 0 nor 1, so a null byte that was never written cannot pass for a written one, and zero
// padding stands out from untouched bytes.
constexpr uint8_t kGuard = 0xA5;

// The tags must agree first; then only the member that belongs to the tag is compared, since the
// others may hold leftovers. Tags without a case, the null value among them, count as equal by tag
// alone, so a new kind of value needs a case here or its content goes unchecked. Reals are
// compared exactly, which works because the table's 1.5 has an exact form both as a double and as
// a 6-byte real.
bool SameValue(const TKdbVariant& A, const TKdbVariant& B) {
  if (A.VType != B.VType) return false;
  switch (A.VType) {
    case KdbVtInteger:
      return A.VInteger == B.VInteger;
    case KdbVtReal:
      return A.VReal == B.VReal;
    case KdbVtString:
      return A.Text == B.Text;
    case KdbVtTime:
      return A.VTicks == B.VTicks;
    case KdbVtDate:
      return A.VDayNo == B.VDayNo;
    case KdbVtDateTime:
      return A.VTimeStamp == B.VTimeStamp;
    default:
      return true;
  }
}

// Text for failure messages. It prints the text and the integer whatever the tag is, so read the
// tag first to know whether either of them counts.
std::string Describe(const TKdbVariant& V) {
  return "tag " + std::to_string(V.VType) + " " + WideToUtf8(V.Text) + " " + std::to_string(V.VInteger);
}

// A value that no read produces: reads that leave the value alone keep it.
void Untouched(TKdbVariant& V) { KdbVarSetInt(V, false, -777); }

// The packed form is year * 512 + month * 32 + day: 2024 * 512 + 2 * 32 + 29 = 1036381 = 0x0FD05D,
// which is the 5D D0 0F 00 expected in the tables below. The leap day is a valid date only in a
// leap year.
TKdbDate Feb29() { return EncodeKdbDate(2024, 2, 29); }

// A record buffer of guard bytes with room for a field of Size bytes at
// offset 3.
std::vector<uint8_t> Record(int32_t Size) { return std::vector<uint8_t>(size_t(3 + Size + 2), kGuard); }

// Looks at the three bytes before the field and the two after it, and skips the field itself. With
// Size 0, as for a Relation, all five bytes must still be guards.
bool GuardsKept(const std::vector<uint8_t>& Buffer, int32_t Size) {
  for (size_t i = 0; i < Buffer.size(); ++i)
    if ((i < 3 || i >= size_t(3 + Size)) && Buffer[i] != kGuard) return false;
  return true;
}

// Offset counts from the start of the buffer, not of the field, so tests that use Record pass 3.
// The copy is there because HexAt is given a TBytes.
std::string BufferHex(const std::vector<uint8_t>& Buffer, size_t Offset, size_t Count) {
  return HexAt(TBytes(Buffer.begin(), Buffer.end()), Offset, Count);
}

// Every column type in its storage form at every level, written from an
// engine value and read back.
TEST(FieldCodecTest, EveryTypeAtEveryLevel) {
  // One row per storage form; the level 1 members are filled only where that level differs, as for
  // OEM text and the 6-byte real. Make and Read are plain function pointers, so the lambdas in the
  // rows cannot capture anything. Read is set where the value read differs from the one written: a
  // time in minutes loses its 45 seconds, and a Memo is not read into an engine value at all.
  struct Case {
    int16_t Type;
    int32_t Size;        // at levels 2 to 5
    int32_t SizeLevel1;  // 0: the same
    bool NullByte;
    TMake Make;
    const char* Stored;        // the data bytes, the rest of the data zero; nullptr: nothing written
    const char* StoredLevel1;  // nullptr: the same
    TMake Read;                // nullptr: what was written
  } cases[] = {
      {ctChar, 1, 0, false, [](TKdbVariant& v) { KdbVarSetString(v, u"ä", false); }, "E4", "84", nullptr},
      {ctChar, 2, 0, true, [](TKdbVariant& v) { KdbVarSetString(v, u"é", false); }, "E9", "82", nullptr},
      {ctString, 21, 0, true, [](TKdbVariant& v) { KdbVarSetString(v, u"Größe", false); }, "05 47 72 F6 DF 65",
       "05 47 72 94 E1 65", nullptr},
      {ctString, 302, 0, false, [](TKdbVariant& v) { KdbVarSetString(v, u"ab", false); }, "02 00 61 62", nullptr,
       nullptr},
      {ctSmallInt, 3, 0, true, [](TKdbVariant& v) { KdbVarSetInt(v, false, -2); }, "FE FF", nullptr, nullptr},
      {ctFloat, 9, 7, true, [](TKdbVariant& v) { KdbVarSetReal(v, false, 1.5); }, "00 00 00 00 00 00 F8 3F",
       "81 00 00 00 00 40", nullptr},
      {ctByte, 1, 0, false, [](TKdbVariant& v) { KdbVarSetInt(v, false, 200); }, "C8", nullptr, nullptr},
      {ctBoolean, 2, 0, true, [](TKdbVariant& v) { KdbVarSetInt(v, false, 1); }, "01", nullptr, nullptr},
      {ctDate, 4, 0, false, [](TKdbVariant& v) { KdbVarSetDate(v, KdbDateToDayNo(Feb29())); }, "5D D0 0F 00",
       nullptr, nullptr},
      {ctMemo, 4, 0, false, [](TKdbVariant& v) { KdbVarSetInt(v, false, 7); }, "07 00 00 00", nullptr, Untouched},
      {ctEnum, 1, 0, false, [](TKdbVariant& v) { KdbVarSetInt(v, false, 3); }, "03", nullptr, nullptr},
      {ctRecordId, 4, 0, false, [](TKdbVariant& v) { KdbVarSetInt(v, false, 123456); }, "40 E2 01 00", nullptr,
       nullptr},
      {ctLink, 4, 0, false, [](TKdbVariant& v) { KdbVarSetInt(v, false, 5); }, "05 00 00 00", nullptr, nullptr},
      {ctBlob, 4, 0, false, [](TKdbVariant& v) { KdbVarSetInt(v, false, 9); }, "09 00 00 00", nullptr, Untouched},
      {ctRelation, 0, 0, false, [](TKdbVariant& v) { KdbVarSetString(v, u"1, 2", false); }, "", nullptr,
       [](TKdbVariant& v) { KdbVarSetInt(v, false, 0); }},
      {ctTime, 2, 0, false, [](TKdbVariant& v) { KdbVarSetTime(v, 37845 * kTicksPerSecond); }, "76 02", nullptr,
       [](TKdbVariant& v) { KdbVarSetTime(v, 37800 * kTicksPerSecond); }},  // 10:30:45 is stored as 630 minutes
      {ctTime, 5, 0, true, [](TKdbVariant& v) { KdbVarSetTime(v, 37845 * kTicksPerSecond + 2500000); },
       "02 79 41 02", nullptr, nullptr},
      {ctLongInt, 5, 0, true, [](TKdbVariant& v) { KdbVarSetInt(v, false, -1); }, "FF FF FF FF", nullptr, nullptr},
      {ctTimeStamp, 9, 0, true, [](TKdbVariant& v) { KdbVarSetDateTime(v, MakeKdbTimeStamp(Feb29(), 43200250)); },
       "5D D0 0F 00 FA 2E 93 02", nullptr, nullptr},
      {ctWideString, 23, 0, true, [](TKdbVariant& v) { KdbVarSetString(v, u"Grüße€", false); },
       "06 00 47 00 72 00 FC 00 DF 00 65 00 AC 20", nullptr, nullptr},
      {ctWideMemo, 4, 0, false, [](TKdbVariant& v) { KdbVarSetInt(v, false, 3); }, nullptr, nullptr, Untouched},
      {ctHugeInt, 9, 0, true, [](TKdbVariant& v) { KdbVarSetInt(v, false, -(int64_t(1) << 40)); },
       "00 00 00 00 00 FF FF FF", nullptr, nullptr},
      {ctGuid, 17, 0, true,
       [](TKdbVariant& v) { KdbVarSetString(v, u"{3728190A-5546-7364-8291-AAB9C8D7E6F5}", false); },
       "0A 19 28 37 46 55 64 73 82 91 AA B9 C8 D7 E6 F5", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    for (int16_t level = 1; level <= 5; ++level) {
      // Only the Float row has its own level 1 size: 6 data bytes and the null byte make 7,
      // against 8 + 1 = 9 from level 2 on.
      const int32_t size = level == 1 && c.SizeLevel1 ? c.SizeLevel1 : c.Size;
      const TKdbFieldPlace field{3, size, level, c.NullByte};
      SCOPED_TRACE("type " + std::to_string(c.Type) + " at level " + std::to_string(level));
      std::vector<uint8_t> buffer = Record(size);
      TKdbVariant value;
      c.Make(value);
      ASSERT_EQ(FieldPutVariant(buffer, c.Type, field, value), 0);

      // Starts as guard bytes, so a row whose Stored is nullptr (WideMemo) expects the field
      // exactly as Record left it.
      TBytes expected(size_t(size), kGuard);
      if (c.Stored) {
        expected = ::Hex(level < 2 && c.StoredLevel1 ? c.StoredLevel1 : c.Stored);
        // Pads the listed bytes with zeros up to the data size. The String of size 21 has 20 data
        // bytes; the row lists 6, so 14 zeros must follow, and then the null byte 1. This makes
        // the test fail when a write leaves old bytes behind a short text.
        expected.resize(size_t(size - (c.NullByte ? 1 : 0)), 0);
        if (c.NullByte) expected.push_back(1);
      }
      EXPECT_EQ(BufferHex(buffer, 3, size_t(size)), ToHex(expected.data(), expected.size()));
      EXPECT_TRUE(GuardsKept(buffer, size));

      TKdbVariant read, wanted;
      // Preset to -777 so that a read which leaves its out-parameter alone can be told from one
      // that stores 0 or the null value.
      Untouched(read);
      FieldGetVariant(buffer, c.Type, field, read);
      (c.Read ? c.Read : c.Make)(wanted);
      EXPECT_TRUE(SameValue(read, wanted)) << Describe(read);
    }
  }
}

TEST(FieldCodecTest, TextsAreCutToTheirField) {
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
  for (bool nullByte : {false, true}) {
    // The data size stays 21 with and without the null byte: one length byte and room for 20
    // characters. Of the 30 characters given, 20 must remain either way.
    const int32_t size = 21 + (nullByte ? 1 : 0);
    const TKdbFieldPlace field{3, size, 3, nullByte};
    std::vector<uint8_t> buffer = Record(size);
    FieldPutString(buffer, field, thirty, false);
    std::string s;
    EXPECT_TRUE(FieldGetString(buffer, field, s));
    EXPECT_EQ(s, thirty.substr(0, 20));
    // The length byte must hold the length after the cut, 20, and not the 30 that were passed in.
    EXPECT_EQ(buffer[3], 20);
    EXPECT_TRUE(GuardsKept(buffer, size));

    // A shorter text clears what a longer one left behind.
    FieldPutString(buffer, field, "xy", false);
    // The long text had left c and d in the last two of these five bytes; they must be 0 now.
    EXPECT_EQ(BufferHex(buffer, 3, 5), "02 78 79 00 00");
  }

  // 23 bytes less the null byte are 22; less the int16 count, 20 bytes are left for 10 UTF-16
  // units, so the 13 characters below are cut after the 9.
  const TKdbFieldPlace wide{3, 23, 4, true};
  std::vector<uint8_t> buffer = Record(23);
  FieldPutWideString(buffer, wide, u"0123456789abc", false);
  std::u16string w;
  FieldGetWideString(buffer, wide, w);
  EXPECT_EQ(w, u"0123456789");
  EXPECT_TRUE(GuardsKept(buffer, 23));

  // A character is stored in its single-byte form, not as the low byte of
  // its UTF-16 unit.
  std::vector<uint8_t> euro = Record(1);
  TKdbVariant v;
  KdbVarSetString(v, u"€", false);
  ASSERT_EQ(FieldPutVariant(euro, ctChar, {3, 1, 4, false}, v), 0);
  // The euro sign is U+20AC, so taking the low byte would give AC; the ANSI code page has it at
  // 80.
  EXPECT_EQ(euro[3], 0x80);
  FieldGetVariant(euro, ctChar, {3, 1, 4, false}, v);
  EXPECT_EQ(v.Text, u"€");

  // A field of one data byte holds one character.
  const TKdbFieldPlace one{3, 2, 4, true};
  buffer = Record(2);
  FieldPutString(buffer, one, "Xy", false);
  // No length byte here: the character itself, then the null byte. The empty text written next
  // stores 0 as its character and reads back as empty.
  EXPECT_EQ(BufferHex(buffer, 3, 2), "58 01");
  std::string s;
  FieldGetString(buffer, one, s);
  EXPECT_EQ(s, "X");
  FieldPutString(buffer, one, "", false);
  FieldGetString(buffer, one, s);
  EXPECT_EQ(s, "");
}

// Stored lengths larger than their field read no further than the field:
// each buffer ends with the field.
TEST(FieldCodecTest, DamagedLengthsAreClamped) {
  // The length byte claims 200 characters, but only 20 bytes follow it.
  std::vector<uint8_t> shortStr(21, 'a');
  shortStr[0] = 200;
  std::string s;
  FieldGetString(shortStr, {0, 21, 3, false}, s);
  EXPECT_EQ(s, std::string(20, 'a'));

  // The last byte is the null byte and must not be counted as text: 22 - 1 - 1 leaves 20
  // characters, where a clamp to the full field size would give 21. The field is at level 1, so
  // each OEM 94 comes back as ANSI F6.
  std::vector<uint8_t> shortOem(22, 0x94);
  shortOem[0] = 255;
  shortOem[21] = 1;
  FieldGetString(shortOem, {0, 22, 1, true}, s);
  EXPECT_EQ(s, std::string(20, '\xF6'));

  // FF FF would be -1 as a signed int16. The 300 characters expected (302 less the two length
  // bytes) require it to be taken as a large length, not as a negative or empty one.
  std::vector<uint8_t> longStr(302, 'b');
  longStr[0] = 0xFF;
  longStr[1] = 0xFF;
  FieldGetString(longStr, {0, 302, 4, false}, s);
  EXPECT_EQ(s, std::string(300, 'b'));

  // The count reads as 0x7FFF = 32767 units, while (22 - 2) / 2 = 10 units are there.
  std::vector<uint8_t> wide(22, 0x41);
  wide[0] = 0xFF;
  wide[1] = 0x7F;
  std::u16string w;
  FieldGetWideString(wide, {0, 22, 4, false}, w);
  EXPECT_EQ(w, std::u16string(10, u'\x4141'));
}

TEST(FieldCodecTest, FieldsOutsideTheirRecordAreRefused) {
  std::vector<uint8_t> buffer(8, kGuard);
  const std::vector<uint8_t> before = buffer;
  // All five places are wrong for a SmallInt in an 8-byte record. The first would end at 6 + 3 =
  // 9; the last has two bytes, but one of them is the null byte.
  const TKdbFieldPlace bad[] = {
      {6, 3, 4, true},   // beyond the end
      {-1, 2, 4, false},
      {0, -2, 4, false},
      {0, 1, 4, false},  // too narrow for an int16
      {0, 2, 4, true},   // one data byte
  };
  for (const TKdbFieldPlace& f : bad) {
    int16_t v;
    EXPECT_THROW(FieldGetSmallInt(buffer, f, v), EcvPreconditionFailed) << f.Offset << "/" << f.Size;
    EXPECT_THROW(FieldPutSmallInt(buffer, f, 1, false), EcvPreconditionFailed);
    TKdbVariant value;
    KdbVarSetInt(value, false, 1);
    // A bad place raises here too and is not turned into a result code; the codes are for values,
    // not for places.
    EXPECT_THROW(FieldPutVariant(buffer, ctSmallInt, f, value), EcvPreconditionFailed);
  }
  std::string s;
  // Even an empty text needs one byte, so a String field of size 0 is refused.
  EXPECT_THROW(FieldGetString(buffer, {0, 0, 4, false}, s), EcvPreconditionFailed);
  TKdbTicks t;
  // Less the null byte one data byte is left, and the time forms have 2, 4 or 8.
  EXPECT_THROW(FieldGetTime(buffer, {0, 2, 4, true}, t), EcvPreconditionFailed);
  double d;
  EXPECT_THROW(FieldGetFloat(buffer, {0, 7, 4, false}, d), EcvPreconditionFailed);
  // The same 7 bytes that are too narrow for a double are enough at level 1, as 6 for the real and
  // 1 for the null byte. The number read comes from guard bytes and means nothing, so only the
  // absence of an exception is checked.
  EXPECT_NO_THROW(FieldGetFloat(buffer, {0, 7, 1, true}, d));
  int32_t n;
  EXPECT_THROW(FieldGetBlobNo(buffer, {6, 4, 4, false}, n), EcvPreconditionFailed);
  // Covers all the refused calls above at once: none of the writes may have changed a byte before
  // raising.
  EXPECT_EQ(buffer, before);
}

TEST(FieldCodecTest, OneNullRuleForTimeStamps) {
  // NullByteValue counts only in rows with NullByte set; the others have an 8-byte field and no
  // place to put it. NotNull is the expected return value of FieldGetTimeStamp.
  struct Case {
    bool NullByte;
    uint8_t NullByteValue;
    TKdbDate Date;
    TKdbTime Time;
    bool NotNull;
  } cases[] = {
      {true, 1, 0, 5000, true},  // a time of day alone is a value
      {true, 1, 0, 0, true},
      {true, 0, Feb29(), 5000, false},
      {false, 0, 0, 0, false},
      {false, 0, 0, 5000, true},
      {false, 0, Feb29(), 0, true},
  };
  for (const Case& c : cases) {
    const int32_t size = c.NullByte ? 9 : 8;
    std::vector<uint8_t> buffer(size_t(size), 0);
    TcvMemory::WriteInt32(buffer.data(), 0, c.Date);
    TcvMemory::WriteInt32(buffer.data(), 4, c.Time);
    if (c.NullByte) buffer[8] = c.NullByteValue;
    const TKdbFieldPlace field{0, size, 5, c.NullByte};
    TKdbTimeStamp stamp;
    EXPECT_EQ(FieldGetTimeStamp(buffer, field, stamp), c.NotNull) << c.Date << " " << c.Time;
    // Holds for the NULL rows as well: with null byte 0 the read returns False but still hands out
    // the stored date and time. A SmallInt or Guid that is NULL reads as zero instead, as
    // NullValues checks, so callers must go by the return value.
    EXPECT_EQ(stamp, MakeKdbTimeStamp(c.Date, c.Time));
    TKdbVariant v;
    FieldGetVariant(buffer, ctTimeStamp, field, v);
    // The engine value must follow the same rule, or the two ways of reading would disagree on
    // stamps such as date 0 with time 5000.
    EXPECT_EQ(KdbVarIsNull(v), !c.NotNull) << c.Date << " " << c.Time;
  }
}

TEST(FieldCodecTest, NullValues) {
  // Date and Enum mark NULL by 0.
  std::vector<uint8_t> zero(4, 0);
  TKdbVariant v;
  FieldGetVariant(zero, ctDate, {0, 4, 3, false}, v);
  EXPECT_TRUE(KdbVarIsNull(v));
  FieldGetVariant(zero, ctEnum, {0, 1, 3, false}, v);
  EXPECT_TRUE(KdbVarIsNull(v));
  int32_t n;
  // The same four zero bytes give a value here and NULL in the next line. For block numbers
  // HasNullByte takes no byte of the field, so the size stays 4 in both calls.
  EXPECT_TRUE(FieldGetBlobNo(zero, {0, 4, 3, false}, n));
  EXPECT_FALSE(FieldGetBlobNo(zero, {0, 4, 3, true}, n));

  // NULL writes a zero value and the null byte 0; reads give 0.
  std::vector<uint8_t> buffer(17, 0xFF);
  TKdbVariant null;
  KdbVarSetNull(null);
  struct Case {
    int16_t Type;
    int32_t Size;
  } cases[] = {{ctSmallInt, 3}, {ctFloat, 9}, {ctLongInt, 5}, {ctHugeInt, 9}, {ctTime, 5},
               {ctTimeStamp, 9}, {ctGuid, 17}, {ctString, 11}, {ctWideString, 11}, {ctChar, 2}};
  for (const Case& c : cases) {
    // Filled with FF before each case, so the zeros checked below must have been written by this
    // put and cannot be left over from the case before.
    std::fill(buffer.begin(), buffer.end(), 0xFF);
    const TKdbFieldPlace field{0, c.Size, 4, true};
    ASSERT_EQ(FieldPutVariant(buffer, c.Type, field, null), 0) << c.Type;
    EXPECT_EQ(buffer[size_t(c.Size - 1)], 0) << c.Type;
    EXPECT_EQ(buffer[0], 0) << c.Type;
    FieldGetVariant(buffer, c.Type, field, v);
    EXPECT_TRUE(KdbVarIsNull(v)) << c.Type;
  }
  std::fill(buffer.begin(), buffer.end(), 0xFF);
  // Byte 2 is the null byte of a 3-byte SmallInt. The data before it is still FF FF, which is -1,
  // yet the read must give 0.
  buffer[2] = 0;
  int16_t small;
  EXPECT_FALSE(FieldGetSmallInt(buffer, {0, 3, 4, true}, small));
  EXPECT_EQ(small, 0);
  TGUID g;
  // Byte 16 is the null byte of a 17-byte Guid; most of the 16 bytes before it are FF, and the
  // null GUID must come out all the same.
  buffer[16] = 0;
  EXPECT_FALSE(FieldGetGuid(buffer, {0, 17, 4, true}, g));
  EXPECT_EQ(g, TGUID());

  // An empty text into a Char column is NULL.
  std::vector<uint8_t> ch{0x41, 1};
  KdbVarSetString(v, u"", false);
  EXPECT_EQ(FieldPutVariant(ch, ctChar, {0, 2, 4, true}, v), 0);
  // The 41 is overwritten with 0 and the null byte goes from 1 to 0, although the value passed in
  // was an empty string and not the null value.
  EXPECT_EQ(BufferHex(ch, 0, 2), "00 00");
}

// Values a column cannot hold leave the buffer as it was.
TEST(FieldCodecTest, ValuesOutsideTheColumn) {
  // Result -81 means the kind of value is right but out of range, -44 that the type does not take
  // this kind. The Time rows sit on both sides of the limits: 23 days are 33120 minutes, above
  // 32767, but 1987200000 ms, which an int32 holds; 25 days are 2160000000 ms, which it does not.
  struct Case {
    int16_t Type;
    int32_t Size;
    int16_t Level;
    TMake Make;
    TKdbResult Result;
  } cases[] = {
      {ctSmallInt, 2, 4, [](TKdbVariant& v) { KdbVarSetInt(v, false, 70000); }, -81},
      {ctSmallInt, 2, 4, [](TKdbVariant& v) { KdbVarSetInt(v, false, -32769); }, -81},
      {ctSmallInt, 2, 4, [](TKdbVariant& v) { KdbVarSetInt(v, false, -32768); }, 0},
      {ctSmallInt, 2, 4, [](TKdbVariant& v) { KdbVarSetString(v, u"12", false); }, -44},
      {ctByte, 1, 4, [](TKdbVariant& v) { KdbVarSetInt(v, false, 255); }, 0},
      {ctByte, 1, 4, [](TKdbVariant& v) { KdbVarSetInt(v, false, 256); }, -81},
      {ctEnum, 1, 4, [](TKdbVariant& v) { KdbVarSetInt(v, false, -1); }, -81},
      {ctLongInt, 4, 4, [](TKdbVariant& v) { KdbVarSetInt(v, false, int64_t(1) << 31); }, -81},
      {ctLongInt, 4, 4, [](TKdbVariant& v) { KdbVarSetReal(v, false, 1e300); }, -81},
      {ctLink, 4, 4, [](TKdbVariant& v) { KdbVarSetDate(v, 5); }, -44},
      {ctFloat, 6, 1, [](TKdbVariant& v) { KdbVarSetReal(v, false, 1e39); }, -81},
      {ctFloat, 8, 2, [](TKdbVariant& v) { KdbVarSetReal(v, false, 1e39); }, 0},
      {ctFloat, 8, 2, [](TKdbVariant& v) { KdbVarSetString(v, u"1", false); }, -44},
      {ctDate, 4, 4, [](TKdbVariant& v) { KdbVarSetDate(v, KdbMaxDayNo + 1); }, -81},
      {ctDate, 4, 4, [](TKdbVariant& v) { KdbVarSetDate(v, -3); }, -81},
      {ctTime, 2, 4, [](TKdbVariant& v) { KdbVarSetTime(v, 23 * KdbTicksPerDay); }, -81},  // 33120 minutes
      {ctTime, 4, 4, [](TKdbVariant& v) { KdbVarSetTime(v, 23 * KdbTicksPerDay); }, 0},
      {ctTime, 4, 4, [](TKdbVariant& v) { KdbVarSetTime(v, 25 * KdbTicksPerDay); }, -81},
      {ctTimeStamp, 8, 4, [](TKdbVariant& v) { KdbVarSetInt(v, false, 1); }, -44},
      {ctGuid, 16, 4, [](TKdbVariant& v) { KdbVarSetInt(v, false, 1); }, -44},
      {ctDirect, 0, 4, [](TKdbVariant& v) { KdbVarSetInt(v, false, 1); }, 0},
      {30, 4, 4, [](TKdbVariant& v) { KdbVarSetInt(v, false, 1); }, -44},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer = Record(c.Size);
    TKdbVariant v;
    c.Make(v);
    const TKdbFieldPlace field{3, c.Size, c.Level, false};
    EXPECT_EQ(FieldPutVariant(buffer, c.Type, field, v), c.Result) << c.Type << ": " << Describe(v);
    // Only refused values are checked against a fresh record; for result 0 the stored bytes are
    // the business of EveryTypeAtEveryLevel.
    if (c.Result != 0) {
      EXPECT_EQ(buffer, Record(c.Size)) << c.Type;
    }
  }

  std::vector<uint8_t> buffer = Record(2);
  TKdbVariant v;
  // A real is rounded for an integer column and not cut: 2.6 is stored as 3. VariantFitsColumn is
  // stricter and refuses even the real 1 for a SmallInt, because there the value must go in
  // unchanged.
  KdbVarSetReal(v, false, 2.6);
  EXPECT_EQ(FieldPutVariant(buffer, ctSmallInt, {3, 2, 4, false}, v), 0);
  EXPECT_EQ(BufferHex(buffer, 3, 2), "03 00");

  std::vector<uint8_t> guid = Record(16);
  // The last group has 11 digits instead of 12. Malformed text raises rather than giving a result
  // code, and it must do so before any of the 16 bytes is written.
  KdbVarSetString(v, u"{3728190A-5546-7364-8291-AAB9C8D7E6F}", false);
  EXPECT_THROW(FieldPutVariant(guid, ctGuid, {3, 16, 4, false}, v), EConvertError);
  EXPECT_EQ(guid, Record(16));
  // The typed routine raises for the value that FieldPutVariant answers with -81 in the table, so
  // direct callers need TimeFitsField or a handler.
  EXPECT_THROW(FieldPutTime(buffer, {3, 2, 4, false}, 23 * KdbTicksPerDay, false), EConvertError);
}

TEST(FieldCodecTest, ValuesThatFitAColumn) {
  // Two names make 1 and 2 the valid numbers, so 3 is refused. 0 is the stored NULL and fits only
  // the column with flags 0x20, not the one with flags 0.
  TStringList colours;
  colours.Add("rot");
  colours.Add("blau");
  TKdbEnumColumnDef colour("Farbe", 0x20, ctEnum, colours);
  TKdbEnumColumnDef colourRequired("Farbe", 0, ctEnum, colours);
  TKdbStringColumnDef initial("I", 0, ctChar, 1);
  // The length 5 counts characters in the code page: "fünf€" fits although it takes 8 bytes in
  // UTF-8, while a single character the code page lacks is refused.
  TKdbStringColumnDef name("N", 0x28, ctString, 5);
  TKdbStringColumnDef wide("W", 0, ctWideString, 3);
  TKdbColumnDef small("S", 0, ctSmallInt);
  TKdbColumnDef flag("B", 0, ctBoolean);
  TKdbColumnDef id("R", 0, ctRecordId);
  TKdbAdlColumnDef link("L", 0x20, ctLink, "T");
  TKdbColumnDef real("F", 0, ctFloat);
  TKdbColumnDef oldReal("F", 0, ctFloat);
  // VariantFitsColumn is given no level, so the column's size decides the form of the real: 1e39
  // fits the 8-byte column and not this one, whose 6-byte real ends near 1.7e38.
  oldReal.SetSize(6);
  TKdbTimeColumnDef minutes("T", 0, ctTime, 1);
  TKdbColumnDef guid("G", 0x28, ctGuid);
  TKdbColumnDef date("D", 0, ctDate);
  TKdbAdlColumnDef relation("R", 0, ctRelation, "T");

  // Def points at the local columns above, which must therefore be declared before the table and
  // live as long as it.
  struct Case {
    const TKdbColumnDef* Def;
    TMake Make;
    bool Fits;
  } cases[] = {
      {&initial, [](TKdbVariant& v) { KdbVarSetString(v, u"ab", false); }, false},
      {&initial, [](TKdbVariant& v) { KdbVarSetString(v, u"ä", false); }, true},
      {&initial, [](TKdbVariant& v) { KdbVarSetString(v, u"\u0100", false); }, false},
      {&initial, [](TKdbVariant& v) { KdbVarSetNull(v); }, false},
      {&name, [](TKdbVariant& v) { KdbVarSetString(v, u"fünf€", false); }, true},
      {&name, [](TKdbVariant& v) { KdbVarSetString(v, u"sechs!", false); }, false},
      {&name, [](TKdbVariant& v) { KdbVarSetString(v, u"\u4e2d", false); }, false},
      {&name, [](TKdbVariant& v) { KdbVarSetNull(v); }, true},
      {&wide, [](TKdbVariant& v) { KdbVarSetString(v, u"\u4e2d\u6587!", false); }, true},
      {&wide, [](TKdbVariant& v) { KdbVarSetString(v, u"vier", false); }, false},
      {&colour, [](TKdbVariant& v) { KdbVarSetInt(v, false, 0); }, true},
      {&colourRequired, [](TKdbVariant& v) { KdbVarSetInt(v, false, 0); }, false},
      {&colour, [](TKdbVariant& v) { KdbVarSetInt(v, false, 2); }, true},
      {&colour, [](TKdbVariant& v) { KdbVarSetInt(v, false, 3); }, false},
      {&small, [](TKdbVariant& v) { KdbVarSetInt(v, false, 32767); }, true},
      {&small, [](TKdbVariant& v) { KdbVarSetInt(v, false, 32768); }, false},
      {&small, [](TKdbVariant& v) { KdbVarSetReal(v, false, 1); }, false},
      {&flag, [](TKdbVariant& v) { KdbVarSetInt(v, false, 2); }, false},
      {&id, [](TKdbVariant& v) { KdbVarSetInt(v, false, 0); }, false},
      {&link, [](TKdbVariant& v) { KdbVarSetInt(v, false, 0); }, true},
      {&real, [](TKdbVariant& v) { KdbVarSetReal(v, false, 1e39); }, true},
      {&oldReal, [](TKdbVariant& v) { KdbVarSetReal(v, false, 1e39); }, false},
      {&real, [](TKdbVariant& v) { KdbVarSetInt(v, false, 1); }, false},
      {&minutes, [](TKdbVariant& v) { KdbVarSetTime(v, KdbTicksPerHour); }, true},
      {&minutes, [](TKdbVariant& v) { KdbVarSetTime(v, 23 * KdbTicksPerDay); }, false},
      {&date, [](TKdbVariant& v) { KdbVarSetDate(v, 700000); }, true},
      {&date, [](TKdbVariant& v) { KdbVarSetDate(v, 0); }, false},
      {&guid, [](TKdbVariant& v) { KdbVarSetString(v, u"{3728190A-5546-7364-8291-AAB9C8D7E6F5}", false); }, true},
      {&guid, [](TKdbVariant& v) { KdbVarSetString(v, u"{00000000-0000-0000-0000-000000000000}", false); }, false},
      {&guid, [](TKdbVariant& v) { KdbVarSetString(v, u"kein GUID", false); }, false},
      {&guid, [](TKdbVariant& v) { KdbVarSetString(v, u"", false); }, true},
      {&relation, [](TKdbVariant& v) { KdbVarSetInt(v, false, 1); }, false},
  };
  for (const Case& c : cases) {
    TKdbVariant v;
    c.Make(v);
    EXPECT_EQ(VariantFitsColumn(*c.Def, v), c.Fits) << c.Def->Name() << ": " << Describe(v);
  }
}

TEST(FieldCodecTest, CopyingColumnsBetweenRelations) {
  // Equal form: the bytes, and the null byte (1 without one at the source).
  TKdbStringColumnDef source("A", 0, ctString, 10);
  TKdbStringColumnDef target("B", 8, ctString, 10);
  // Leaves two guard bytes before the target column. Its 11 data bytes and the null byte then end
  // exactly at the end of the 14-byte buffer.
  target.SetOffset(2);
  std::vector<uint8_t> from(11, 0), to(14, kGuard);
  FieldPutString(from, FieldPlaceOf(source, 3), Utf8ToAnsi("Öl"), false);
  ASSERT_EQ(CopyColumnValue(from, source, 3, to, target, 4), 0);
  EXPECT_EQ(BufferHex(to, 0, 14), "A5 A5 02 D6 6C 00 00 00 00 00 00 00 00 01");

  // Across level 2 a text changes its code page.
  ASSERT_EQ(CopyColumnValue(from, source, 3, to, target, 1), 0);
  // Ö is D6 in the ANSI code page and 99 in the OEM one, so the bytes cannot simply be copied
  // although type and size are equal.
  EXPECT_EQ(BufferHex(to, 2, 3), "02 99 6C");
  std::string s;
  FieldGetString(to, FieldPlaceOf(target, 1), s);
  EXPECT_EQ(s, Utf8ToAnsi("Öl"));

  // Other types and sizes through an engine value.
  TKdbColumnDef small("S", 8, ctSmallInt);
  TKdbColumnDef big("L", 0, ctLongInt);
  std::vector<uint8_t> s3{0xFE, 0xFF, 1}, l4(4, 0);
  ASSERT_EQ(CopyColumnValue(s3, small, 4, l4, big, 4), 0);
  // -2 keeps its sign when it widens from two bytes to four.
  EXPECT_EQ(BufferHex(l4, 0, 4), "FE FF FF FF");
  ASSERT_EQ(CopyColumnValue(l4, big, 4, s3, small, 4), 0);
  // 40000 is beyond 32767, so the copy back into the SmallInt must be refused with s3 unchanged.
  TcvMemory::WriteInt32(l4.data(), 0, 40000);
  EXPECT_EQ(CopyColumnValue(l4, big, 4, s3, small, 4), -81);

  // Two bytes suffice because GetRawColumn leaves out the null byte of the 3-byte column.
  uint8_t raw[2];
  s3[2] = 0;
  EXPECT_FALSE(GetRawColumn(s3, small, raw));
  // The data is copied even when the column is NULL. FE also shows that the refused copy wrote
  // nothing, since 40000 is 0x9C40 and would have left 40 here.
  EXPECT_EQ(raw[0], 0xFE);
}

}  // namespace
