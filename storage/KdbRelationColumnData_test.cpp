/*
 * Checks what GetColumnData puts into a caller's buffer and what SetColumnData takes from one, for
 * many pairs of column type and buffer format, refused ones included. Two tables of cases drive
 * most of it: one reads columns of a prepared record into guarded buffers, the other writes
 * buffers into the record and reads the column back as text. The fixture supplies that record, and
 * tests may alter it, so the writing table puts the original bytes back before each case. Separate
 * tests cover times past the end of the day, link columns that look up another table, and a level
 * 1 table whose stored forms differ from the later ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/KdbDateTime.h"
#include "foundation/Memory.h"
#include "foundation/tests/support/LanguageDoubles.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbRelation.h"
#include "storage/RelationList.h"
#include "storage/tests/support/AllTypesRecord.h"

namespace {

using namespace std::string_literals;

// Little-endian bytes of a value, as a caller's buffer holds it.
std::string Int32Bytes(int32_t V) {
  // The string gets its full size first, because the write goes into existing bytes at offset 0.
  // Int32Bytes(-12) gives F4 FF FF FF.
  std::string s(4, '\0');
  TcvMemory::WriteInt32(s.data(), 0, V);
  return s;
}
// Needed for values past 32 bits: 5000000000 is hex 12A05F200 and becomes 00 F2 05 2A 01 00 00 00.
std::string Int64Bytes(int64_t V) {
  std::string s(8, '\0');
  TcvMemory::WriteInt64(s.data(), 0, V);
  return s;
}
std::string DoubleBytes(double V) {
  std::string s(8, '\0');
  TcvMemory::WriteDouble(s.data(), 0, V);
  return s;
}
// UTF-16 units without a terminator.
std::string WideBytes(std::u16string_view Text) {
  std::string s;
  // Low byte first, so the unit 00FC becomes FC 00. The braces make a string of these two
  // characters; parentheses would mean a count and a fill character.
  for (char16_t c : Text) s += std::string{char(c & 0xFF), char(c >> 8)};
  return s;
}

// The span only points into Bytes, so the string must live as long as the span is used. A
// temporary argument lasts until the end of the full expression, which is enough inside a call to
// SetColumnData. The size is the string's own, so a terminator is part of the span only where a
// case spells it out.
TKdbConstBytes Span(const std::string& Bytes) {
  return TKdbConstBytes(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

// Gives each test a fresh relation R with one record of all column types. GoogleTest builds a new
// fixture object for every test, so changes to the record do not carry over between tests, only
// between cases within one.
class ColumnDataTest : public ::testing::Test {
protected:
  ColumnDataTest() {
    Services.CreateCoderAndSolver();
    MakeAllTypesRecord(R);
  }
  // The relation list is not a member of the fixture, and the link test enters a local table in
  // it, so it is reset after every test.
  ~ColumnDataTest() override { ResetRelationList(); }

  // Tests call this repeatedly and rely on getting the same bytes each time: one call sets a
  // column, the next reads it.
  TKdbBytes Record() { return R.RecordBuffer(); }

  TTestLanguageCoreScope Core;
  TKdbServices Services{1};
  // Built with Services, so it must stay declared after it; members are constructed in this order
  // and destroyed in reverse. At level 4 the native float is an 8-byte double, unlike in the level
  // 1 test at the end.
  TTestRelation R{Services, 4, "/data/Alles.dat"};
};

// Every type in every buffer format out of a record: what lands in the
// caller's buffer, and that nothing lands beyond MaxLength or, on failure,
// anywhere.
TEST_F(ColumnDataTest, ColumnsIntoCallerBuffers) {
  // The formats are the KdbData constants as numbers: 0 native, 1 Int32, 2 Double, 3 text, 4 short
  // string, 5 wide text, 6 Int64. The result -14 is KdbNoSuchForm, given both for a form the
  // column lacks and for a value that does not fit.
  struct TCase {
    int32_t Column;
    int32_t Format;
    // The size of the span handed over. Some texts are cut to it and others refused: "Hallo" in 4
    // bytes becomes "Hal" and a terminator, while "-12" in 3 bytes fails because it needs 4.
    int32_t MaxLength;
    TKdbResult Result;
    std::string Expected;
    // False is also expected for a zero date in format 2, though the same column in format 3
    // counts as not null, and for a memo or blob whose block number is 0.
    bool NotNull = true;
  };
  // The first three groups are held low byte first, so 33 22 11 00 reads as 00112233 in the text.
  // The s suffix keeps the embedded zero byte; a plain literal would end after three bytes.
  const std::string guidBytes = "\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF"s;
  // Wide forms show how much room is held back. "Grüße" in format 5 with 8 bytes has 4 units, 2
  // stay free, so "Gr" and a terminator are written. A GUID keeps one unit free: 10 bytes are 5
  // units, which leaves "{001" and the terminator. The time 37800250 is 10.5 hours of 3600000 ms
  // plus 250 ms.
  const TCase cases[] = {
      {cChar, 0, 32, 0, "x"},
      {cChar, 1, 32, 0, Int32Bytes('x')},
      {cChar, 2, 32, 0, DoubleBytes('x')},
      {cChar, 3, 32, 0, "x\0"s},
      {cChar, 3, 1, 0, "\0"s},
      {cChar, 4, 32, 0, "\1x"},
      {cChar, 5, 4, 0, "x\0\0\0"s},
      {cChar, 5, 3, -14, ""},
      {cChar, 6, 32, -14, ""},
      {cString, 0, 32, 0, "\5Hallo"},
      {cString, 0, 3, 0, "\2Ha"},
      {cString, 3, 32, 0, "Hallo\0"s},
      {cString, 3, 4, 0, "Hal\0"s},
      {cString, 4, 6, 0, "\5Hallo"},
      {cString, 4, 5, -14, ""},
      {cString, 1, 32, -14, ""},
      {cString, 5, 32, -14, ""},
      {cSmallInt, 0, 2, 0, "\xF4\xFF"},
      {cSmallInt, 0, 1, -14, ""},
      {cSmallInt, 1, 32, 0, Int32Bytes(-12)},
      {cSmallInt, 1, 3, -14, ""},
      {cSmallInt, 2, 32, 0, DoubleBytes(-12)},
      {cSmallInt, 2, 7, -14, ""},
      {cSmallInt, 3, 32, 0, "-12\0"s},
      {cSmallInt, 3, 3, -14, ""},
      {cSmallInt, 4, 32, 0, "\3-12"},
      {cSmallInt, 5, 32, -14, ""},
      {cFloat, 0, 32, 0, DoubleBytes(2.5)},
      {cFloat, 1, 32, -14, ""},
      {cFloat, 2, 32, 0, DoubleBytes(2.5)},
      {cFloat, 3, 32, 0, "2.500000000000000\0"s},
      {cFloat, 4, 32, 0, "\x04" "2.50"},
      {cByte, 0, 32, 0, "\xC8"},
      {cByte, 1, 32, 0, Int32Bytes(200)},
      {cByte, 3, 32, 0, "200\0"s},
      {cBoolean, 1, 32, 0, Int32Bytes(1)},
      {cBoolean, 2, 32, 0, DoubleBytes(1)},
      {cBoolean, 3, 32, 0, "True\0"s},
      {cBoolean, 4, 32, 0, "\4True"},
      {cDate, 0, 32, 0, Int32Bytes(AllTypesChristmas)},
      {cDate, 1, 32, 0, Int32Bytes(AllTypesChristmas)},
      {cDate, 2, 32, 0, DoubleBytes(AllTypesChristmasDateTime)},
      {cDate, 3, 32, 0, "24.12.2023\0"s},
      {cDate, 4, 32, 0, "\x0A" "24.12.2023"},
      {cDateZero, 2, 32, 0, DoubleBytes(0), false},
      {cDateZero, 3, 32, 0, "\0"s},
      {cDateBad, 2, 32, -14, ""},
      {cMemo, 0, 32, 0, Int32Bytes(7)},
      {cMemo, 1, 32, 0, Int32Bytes(7)},
      {cMemo, 3, 32, 0, "Memo\0"s},
      {cMemo, 2, 32, -14, ""},
      {cWideMemo, 4, 32, 0, "\0"s, false},
      {cEnum, 0, 32, 0, "\2"},
      {cEnum, 1, 32, 0, Int32Bytes(2)},
      {cEnum, 3, 32, 0, "gelb\0"s},
      {cEnum, 4, 3, 0, "\2ge"},
      {cEnum, 2, 32, -14, ""},
      {cRecordId, 0, 32, 0, Int32Bytes(42)},
      {cRecordId, 2, 32, 0, DoubleBytes(42)},
      {cRecordId, 3, 32, -14, ""},
      {cRecordId, 4, 32, 0, "\2" "42"},
      {cLink, 1, 32, 0, Int32Bytes(9)},
      {cLink, 3, 32, 0, "9\0"s},
      {cLink, 2, 32, -14, ""},
      {cBlob, 0, 32, 0, Int32Bytes(0), false},
      {cBlob, 3, 32, 0, "(Blob)\0"s, false},
      {cBlob, 4, 32, 0, "\6(Blob)", false},
      {cRelation, 0, 32, 0, ""},
      {cRelation, 3, 32, 0, "\0"s},
      {cRelation, 4, 32, 0, "\0"s},
      {cRelation, 5, 32, 0, "\0\0"s},
      {cRelation, 1, 32, -14, ""},
      {cTime, 0, 32, 0, Int32Bytes(37800250)},
      {cTime, 1, 32, 0, Int32Bytes(37800250)},
      {cTime, 2, 32, 0, DoubleBytes(37800250.0 / 86400000.0)},
      {cTime, 3, 32, 0, "10:30:00.250\0"s},
      {cTime, 4, 32, 0, "\x0C" "10:30:00.250"},
      {cTime, 5, 32, -14, ""},
      {cLongIntNull, 1, 32, 0, Int32Bytes(0), false},
      {cLongIntNull, 3, 32, 0, "0\0"s, false},
      {cLongIntNull, 2, 32, -14, "", false},
      {cTimeStamp, 0, 32, 0, Int32Bytes(AllTypesChristmas) + Int32Bytes((18 * 60 + 5) * 60000)},
      {cTimeStamp, 2, 32, 0, DoubleBytes(AllTypesChristmasDateTime + (18 * 60 + 5) / 1440.0)},
      {cTimeStamp, 3, 32, 0, "24.12.2023_18:05\0"s},
      {cTimeStamp, 1, 32, -14, ""},
      {cWideString, 0, 32, 0, "\5\0"s + WideBytes(u"Grüße")},
      {cWideString, 0, 8, 0, "\2\0"s + WideBytes(u"Gr")},
      {cWideString, 3, 32, 0, "Gr\xFC\xDF" "e\0"s},
      {cWideString, 4, 32, 0, "\5Gr\xFC\xDF" "e"},
      {cWideString, 5, 32, 0, WideBytes(u"Grüße") + "\0\0"s},
      {cWideString, 5, 8, 0, WideBytes(u"Gr") + "\0\0"s},
      {cWideString, 5, 3, -14, ""},
      {cWideString, 1, 32, -14, ""},
      {cHugeInt, 0, 32, 0, Int64Bytes(5000000000)},
      {cHugeInt, 6, 32, 0, Int64Bytes(5000000000)},
      {cHugeInt, 6, 7, -14, ""},
      {cHugeInt, 1, 32, -14, ""},
      {cHugeSmall, 1, 32, 0, Int32Bytes(-5)},
      {cHugeInt, 3, 32, 0, "5000000000\0"s},
      {cHugeInt, 2, 32, -14, ""},
      {cGuid, 0, 32, 0, guidBytes},
      {cGuid, 0, 15, -14, ""},
      {cGuid, 3, 64, 0, AllTypesGuidText + "\0"s},
      {cGuid, 3, 38, -14, ""},
      {cGuid, 4, 64, 0, "\x26"s + AllTypesGuidText},
      {cGuid, 5, 80, 0, WideBytes(AnsiToWide(AllTypesGuidText)) + "\0\0"s},
      {cGuid, 5, 10, 0, WideBytes(u"{001") + "\0\0"s},
      {cGuid, 1, 32, -14, ""},
      {cChar, 7, 32, -14, ""},
      {cChar, -1, 32, -14, ""},
  };
  constexpr uint8_t kUntouched = 0xAB;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.Column << " format " << c.Format << " max " << c.MaxLength);
    // The 16 bytes past MaxLength are a guard that the span does not cover, so a write beyond the
    // caller's size shows up here instead of corrupting other memory.
    std::vector<uint8_t> backing(size_t(c.MaxLength) + 16, kUntouched);
    // Starts as the opposite of the expected flag, so a call that never sets it fails the check.
    bool notNull = !c.NotNull;
    const TKdbResult result =
        R.GetColumnData(Record(), c.Column, notNull, TKdbBytes(backing.data(), size_t(c.MaxLength)), c.Format);
    EXPECT_EQ(result, c.Result);
    // The flag is compared only on success; the value a refused case lists for it is not tested.
    if (result == 0) {
      EXPECT_EQ(notNull, c.NotNull);
    }
    const std::string written(backing.begin(), backing.begin() + std::ptrdiff_t(c.Expected.size()));
    EXPECT_EQ(written, c.Expected);
    // Runs from the end of the expected bytes through the guard. A refused case expects an empty
    // string, so there the whole buffer must still hold the fill. The ASSERT ends the test at the
    // first stray byte, and later cases do not run.
    for (size_t i = c.Expected.size(); i < backing.size(); ++i)
      ASSERT_EQ(backing[i], kUntouched) << "byte " << i << " written";
  }
}

// A time beyond 24:00, which only a damaged file holds, gives the empty
// text in the text forms; nothing is raised.
TEST_F(ColumnDataTest, StoredTimesBeyondTheDayGiveNoText) {
  // One millisecond past the day. SetTime takes ticks, hence the conversion, while the stamp on
  // the next line holds its time in milliseconds.
  R.SetTime(Record(), cTime, MSecToTicks(int64_t(MSecsPerDay) + 1), false);
  R.SetTimeStamp(Record(), cTimeStamp, {AllTypesChristmas, MSecsPerDay + 1}, false);
  for (int32_t column : {cTime, cTimeStamp}) {
    // Filled with a nonzero byte, so a zero in front proves a write: the terminator in format 3,
    // the length byte in format 4.
    std::vector<uint8_t> text(32, 0xEE), shortText(32, 0xEE);
    bool notNull = false;
    EXPECT_EQ(R.GetColumnData(Record(), column, notNull, text, 3), 0) << column;
    EXPECT_EQ(text[0], 0) << column;
    EXPECT_EQ(R.GetColumnData(Record(), column, notNull, shortText, 4), 0) << column;
    EXPECT_EQ(shortText[0], 0) << column;
  }
}

// Every type in every buffer format into a record, read back as text; a
// failure leaves the record as it was.
TEST_F(ColumnDataTest, CallerBuffersIntoColumns) {
  struct TCase {
    int32_t Column;
    int32_t Format;
    std::string Source;
    // Zero is success and anything else must leave the record alone. The time text "25:99" gives 1
    // rather than -14, and that also counts as failure here.
    TKdbResult Result;
    std::string Text;  // GetAsString afterwards; unused on failure
    // Handed to SetColumnData along with a real value. A SmallInt of 5 set as null reads back as
    // empty text, whereas a null GUID reads back as the all-zero one.
    bool IsNull = false;
  };
  // Limits at work: 70000 is beyond a SmallInt, 1e19 is beyond 64 bits, and a length byte of 9
  // before the 4 characters of "kurz" is refused. "ein langer Text" is cut to the 10 characters
  // the string columns hold. From doubles, 254.5 becomes 254 and -2.5 becomes -2, so halves are
  // not rounded away from zero.
  const TCase cases[] = {
      {cChar, 0, "z", 0, "z"},
      {cChar, 3, "yz\0"s, 0, "y"},
      {cChar, 4, "\0"s, 0, "\0"s},
      {cChar, 1, Int32Bytes('a'), -14, ""},
      {cString, 0, "\3abcdef", 0, "abc"},
      {cString, 3, "ein langer Text\0"s, 0, "ein langer"},
      {cString, 3, "ohne Ende", 0, "ohne Ende"},
      {cString, 4, "\x09kurz", -14, ""},
      {cString, 5, WideBytes(u"Straße") + "\0\0"s, 0, "Stra\xDF" "e"},
      {cString, 2, DoubleBytes(1), -14, ""},
      {cSmallInt, 0, "\x05\x01", 0, "261"},
      {cSmallInt, 1, Int32Bytes(-5), 0, "-5"},
      {cSmallInt, 1, Int32Bytes(70000), -14, ""},
      {cSmallInt, 1, "\1\0"s, -14, ""},
      {cSmallInt, 1, Int32Bytes(5), 0, "", true},
      {cSmallInt, 3, "123\0"s, 0, "123"},
      {cSmallInt, 3, "40000\0"s, -14, ""},
      {cSmallInt, 4, "\3abc", -14, ""},
      {cSmallInt, 5, WideBytes(u"-7"), 0, "-7"},
      {cSmallInt, 2, DoubleBytes(1), -14, ""},
      {cFloat, 0, DoubleBytes(0.75), 0, "0.75"},
      {cFloat, 1, Int32Bytes(3), 0, "3.00"},
      {cFloat, 2, DoubleBytes(1.25), 0, "1.25"},
      {cFloat, 3, "1.5e2\0"s, 0, "150.00"},
      {cFloat, 4, "\1x", -14, ""},
      {cFloat, 5, WideBytes(u"9\0"), 0, "2.50"},
      {cByte, 1, Int32Bytes(256), -14, ""},
      {cByte, 2, DoubleBytes(254.5), 0, "254"},
      {cByte, 2, DoubleBytes(300), -14, ""},
      {cByte, 4, "\x03" "255", 0, "255"},
      {cByte, 5, WideBytes(u"1"), -14, ""},
      {cBoolean, 1, Int32Bytes(7), 0, "True"},
      {cBoolean, 3, "tRuE\0"s, 0, "True"},
      {cBoolean, 4, "\2Ja", 0, "False"},
      {cDate, 2, DoubleBytes(AllTypesChristmasDateTime + 0.75), 0, "24.12.2023"},
      {cDate, 2, DoubleBytes(AllTypesChristmasDateTime), 0, "", true},
      {cDate, 2, DoubleBytes(-1e9), -14, ""},
      {cDate, 3, "1.2.2024\0"s, 0, "01.02.2024"},
      {cDate, 3, "kein Datum\0"s, -14, ""},
      {cDate, 1, Int32Bytes(AllTypesChristmas), -14, ""},
      {cMemo, 0, Int32Bytes(3), 0, "Memo"},
      {cMemo, 3, "x\0"s, -14, ""},
      {cEnum, 1, Int32Bytes(1), 0, "rot"},
      {cEnum, 1, Int32Bytes(300), -14, ""},
      {cEnum, 3, "gelb\0"s, 0, "gelb"},
      {cEnum, 4, "\4blau", 0, ""},
      {cRecordId, 1, Int32Bytes(77), 0, "77"},
      {cRecordId, 2, DoubleBytes(3e9), -14, ""},
      {cRecordId, 3, "5\0"s, -14, ""},
      {cRecordId, 4, "\3abc", 0, "0"},
      {cRecordId, 5, WideBytes(u"88"), 0, "88"},
      {cRecordId, 5, WideBytes(u"9999999999"), -14, ""},
      {cLink, 1, Int32Bytes(5), 0, "5"},
      {cLink, 2, DoubleBytes(5), -14, ""},
      {cRelation, 0, "", -14, ""},
      {cTime, 1, Int32Bytes(3600000), 0, "01:00:00.000"},
      {cTime, 2, DoubleBytes(0.5), 0, "12:00:00.000"},
      {cTime, 2, DoubleBytes(1e300), -14, ""},
      {cTime, 3, "25:99\0"s, 1, ""},
      {cTime, 4, "\x05" "08:15", 0, "08:15:00.000"},
      {cLongIntNull, 2, DoubleBytes(-2.5), 0, "-2"},
      {cLongIntNull, 2, DoubleBytes(3e9), -14, ""},
      {cLongIntNull, 3, "2147483648\0"s, -14, ""},
      {cLongIntNull, 3, "-2147483648\0"s, 0, "-2147483648"},
      {cLongIntNull, 5, WideBytes(u"1"), -14, ""},
      {cTimeStamp, 2, DoubleBytes(AllTypesChristmasDateTime + 0.5), 0, "24.12.2023_12:00:00.000"},
      {cTimeStamp, 5, WideBytes(u"24.12.2023_18:05") + "\0\0"s, 0, "24.12.2023_18:05:00.000"},
      {cTimeStamp, 3, "Unsinn\0"s, -14, ""},
      {cTimeStamp, 2, DoubleBytes(-1e9), -14, ""},
      {cWideString, 0, "\2\0"s + WideBytes(u"Hi"), 0, "Hi"},
      {cWideString, 0, "\x09\0"s + WideBytes(u"Hi"), -14, ""},
      {cWideString, 4, "\2Hi", 0, "Hi"},
      {cWideString, 5, WideBytes(u"ein langer Text"), 0, "ein langer"},
      {cHugeInt, 0, Int64Bytes(-9), 0, "-9"},
      {cHugeInt, 1, Int32Bytes(-1), 0, "-1"},
      {cHugeInt, 2, DoubleBytes(5e9), 0, "5000000000"},
      {cHugeInt, 2, DoubleBytes(1e19), -14, ""},
      {cHugeInt, 3, "9223372036854775807\0"s, 0, "9223372036854775807"},
      {cHugeInt, 4, "\2" "1x", -14, ""},
      {cHugeInt, 6, Int64Bytes(6000000000), 0, "6000000000"},
      {cHugeInt, 6, Int32Bytes(1), -14, ""},
      {cGuid, 0, std::string(16, '\x11'), 0, "{11111111-1111-1111-1111-111111111111}"},
      {cGuid, 3, AllTypesGuidText + "\0"s, 0, AllTypesGuidText},
      {cGuid, 3, "xyz\0"s, -14, ""},
      {cGuid, 4, "\0"s, 0, "{00000000-0000-0000-0000-000000000000}", true},
      {cChar, 7, "a", -14, ""},
  };
  const std::vector<uint8_t> initial(Record().begin(), Record().end());
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.Column << " format " << c.Format);
    // Every case starts from the same record. Without this, a refused case would be compared with
    // bytes that an earlier success had changed.
    std::copy(initial.begin(), initial.end(), Record().begin());
    const std::vector<uint8_t>& before = initial;
    EXPECT_EQ(R.SetColumnData(Record(), c.Column, c.IsNull, Span(c.Source), c.Format), c.Result);
    if (c.Result != 0) {
      // Compares the whole record, not just the column, so a stray null byte or a write into a
      // neighbouring column is caught too.
      EXPECT_TRUE(std::equal(before.begin(), before.end(), Record().begin())) << "the record changed";
      continue;
    }
    std::string text;
    // Reads back through the relation's own text conversion, so expected texts follow the column's
    // format: the integer 3 put into the float column comes back as "3.00".
    R.GetAsString(Record(), c.Column, text);
    EXPECT_EQ(text, c.Text);
  }
}

// A text written to a link column is looked up in the linked table, and the number of the record
// found is stored. A name that is not there is added to that table as a new record.
TEST_F(ColumnDataTest, LinkTextsNameRecordsOfTheLinkedTable) {
  TTestRelation towns(Services, 4, "/data/Orte.dat");
  MakeIdTable(towns, {"Berlin", "Hamburg"});
  towns.SetTableNo(2);
  // The list receives a pointer to the local table, so towns has to exist through both
  // SetColumnData calls below. The 2 in the handle matches its table number and the number set on
  // the link column.
  GetRelationList().SetRelation(TRelationList::MakeHandle(1, 2), &towns);
  R.SetTableNo(1);
  // The cast is to a reference, so a column definition of another class throws std::bad_cast
  // instead of yielding null.
  dynamic_cast<TKdbAdlColumnDef&>(R.GetColumnDef(cLink)).SetLinkedTableNo(2);
  int32_t id = 0;
  EXPECT_EQ(R.SetColumnData(Record(), cLink, false, Span(WideBytes(u"Hamburg")), KdbDataWideText), 0);
  R.GetLongInt(Record(), cLink, id);
  // Hamburg is the second of the two names entered, so its number is 2.
  EXPECT_EQ(id, 2);
  EXPECT_EQ(R.SetColumnData(Record(), cLink, false, Span("\4Kiel"s), KdbDataShortString), 0);
  R.GetLongInt(Record(), cLink, id);
  EXPECT_EQ(id, 3) << "a new town";
  // Two towns at the start and one added for Kiel; looking up Hamburg added none.
  EXPECT_EQ(towns.Records.size(), 3u);
}

// Below level 2 reals are 6-byte reals and texts are OEM: the native form
// is what is stored, the text forms are ANSI.
TEST(ColumnDataLevel1Test, NativeFormsAreTheStoredForms) {
  TKdbServices services(1);
  TTestRelation r(services, 1, "/data/Alt.dat");
  // Columns are numbered from 1 in the order they are added, so 1 is the float and 2 the string in
  // the calls below.
  r.AddColumn(ctFloat, "F");
  r.AddColumn(ctString, "S", 0, 8);
  r.OpenForTest();
  TKdbBytes record = r.RecordBuffer();
  r.SetFloat(record, 1, 2.5, false);
  // The literal is split because d and e are hex digits and would otherwise be taken into the \xFC
  // escape.
  r.SetString(record, 2, "M\xFC" "de", false);
  std::vector<uint8_t> out(16, 0xAB);
  bool notNull = false;
  ASSERT_EQ(r.GetColumnData(record, 1, notNull, out, KdbDataNative), 0);
  const std::string real48(out.begin(), out.begin() + 6);
  EXPECT_EQ(real48, "\x82\0\0\0\0\x20"s);
  // The seventh byte still has the fill, so the native form wrote six bytes and not the eight of a
  // double.
  EXPECT_EQ(out[6], 0xAB);
  // Clears the value first; otherwise the 2.5 read back could be the old one and prove nothing
  // about the write.
  r.SetFloat(record, 1, 0, false);
  ASSERT_EQ(r.SetColumnData(record, 1, false, Span(real48), KdbDataNative), 0);
  double value = 0;
  r.GetFloat(record, 1, value);
  EXPECT_EQ(value, 2.5);
  // 1e39 is an ordinary double, but the 6-byte real ends near 1.7e38.
  EXPECT_EQ(r.SetColumnData(record, 1, false, Span(DoubleBytes(1e39)), KdbDataDouble), -14) << "beyond the 6-byte real";

  ASSERT_EQ(r.GetColumnData(record, 2, notNull, out, KdbDataNative), 0);
  // The ü is 81 in code page 850 and FC in the ANSI text, so the native and text forms of the same
  // column differ in that byte.
  EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "\4M\x81" "de") << "code page 850 as stored";
  ASSERT_EQ(r.GetColumnData(record, 2, notNull, out, KdbDataText), 0);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "M\xFC" "de\0"s);
  ASSERT_EQ(r.SetColumnData(record, 2, false, Span("\xC4rger\0"s), KdbDataText), 0);
  // The length byte stands at the column's offset, so the first character is one further on. The Ä
  // came in as C4.
  EXPECT_EQ(record[r.GetColumnOffset(2) + 1], 0x8E) << "stored in code page 850";
}

}  // namespace
