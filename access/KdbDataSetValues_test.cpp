#include "access/KdbDataSetValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "access/KdbDataSet.h"
#include "access/tests/support/ValuesFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/classlib/Guid.h"
#include "platform/data/DatabaseError.h"

namespace {

using KdbDataSet::EnumValueName, KdbDataSet::ReadColumnValue, KdbDataSet::RoundTimeToPrecision,
    KdbDataSet::WriteColumnValue, KdbDataSet::dtBlob, KdbDataSet::dtBoolean, KdbDataSet::dtDate,
    KdbDataSet::dtDateTime, KdbDataSet::dtEnum, KdbDataSet::dtGuid, KdbDataSet::dtString, KdbDataSet::dtTime,
    KdbDataSet::dtWideString;

// A column at offset 3 of a 40-byte record, with a null byte.
TKdbFieldPlace Place(int32_t Size, int16_t Level = 5, bool NullByte = true) {
  return TKdbFieldPlace{3, Size, Level, NullByte};
}

uint8_t NullByteOf(const std::vector<uint8_t>& Record, const TKdbFieldPlace& Place) {
  return Record[size_t(Place.Offset + Place.Size - 1)];
}

TEST(KdbColumnValuesTest, TimesAreRoundedToTheColumnsPrecisionWithinOneDay) {
  struct Case {
    int64_t MSec;
    int32_t Precision;
    TKdbTicks Ticks;
  };
  constexpr int64_t H = 3600000, M = 60000, S = 1000;
  const Case cases[] = {
      {23 * H + 59 * M + 59 * S + 600, 3, 0},
      {23 * H + 59 * M + 59 * S + 400, 3, (23 * H + 59 * M + 59 * S) * KdbTicksPerMSec},
      {12 * H + 34 * M + 30 * S, 2, (12 * H + 35 * M) * KdbTicksPerMSec},
      {12 * H + 34 * M + 29 * S + 999, 2, (12 * H + 34 * M) * KdbTicksPerMSec},
      {23 * H + 59 * M + 30 * S, 2, 0},
      {12 * H + 1, 4, (12 * H + 1) * KdbTicksPerMSec},
      {0, 3, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RoundTimeToPrecision(c.MSec, c.Precision), c.Ticks) << c.MSec << " at " << c.Precision;
  for (int32_t precision : {0, 1, 5}) {
    try {
      RoundTimeToPrecision(1000, precision);
      ADD_FAILURE() << precision;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(WideToUtf8(e.Message()), "This precision is not allowed for a KestrelDB time field");
    }
  }
}

TEST(KdbColumnValuesTest, EnumerationNamesCountFromOne) {
  EXPECT_EQ(EnumValueName("rot,gelb,blau", 1), "rot");
  EXPECT_EQ(EnumValueName("rot,gelb,blau", 3), "blau");
  EXPECT_EQ(EnumValueName("rot,gelb,blau", 4), "");
  EXPECT_EQ(EnumValueName("rot,gelb,blau", 0), "");
  EXPECT_EQ(EnumValueName("", 1), "");
}

// Values written from the class library's buffer into a column, the
// column's bytes as the engine stores them, and the value read back.
TEST(KdbColumnValuesTest, ValuesCrossBetweenTheRecordAndTheClassLibrarysFormat) {
  std::vector<uint8_t> record(40, 0xEE);

  // A date: the class library's day count 693594 (30 December 1899) is the
  // engine's day number 693960, packed as year << 9 | month << 5 | day.
  {
    const TKdbFieldPlace place = Place(5);
    const int32_t days = 693594;
    WriteColumnValue(dtDate, place, record, 0, 0, &days);
    const int32_t packed = 1899 << 9 | 12 << 5 | 30;
    EXPECT_EQ(std::memcmp(&record[3], &packed, 4), 0);
    EXPECT_EQ(NullByteOf(record, place), 1);
    int32_t back = 0;
    EXPECT_TRUE(ReadColumnValue(dtDate, place, record, 0, "", &back));
    EXPECT_EQ(back, days);
    // Date 0 is empty, even when the null byte says there is a value.
    std::memset(&record[3], 0, 4);
    EXPECT_FALSE(ReadColumnValue(dtDate, place, record, 0, "", &back));
    // Day counts beyond the calendar are refused, not cut.
    for (const int32_t beyond : {INT32_MAX, -367, 3652425 - 365})
      EXPECT_THROW(WriteColumnValue(dtDate, place, record, 0, 0, &beyond), EConvertError) << beyond;
  }
  // A date-time: milliseconds from the class library's day 0, stored as a
  // packed date and the milliseconds of the day.
  {
    const TKdbFieldPlace place = Place(9);
    const double msec = 730120.0 * MSecsPerDay + 45296789;  // 1 January 2000, 12:34:56.789
    WriteColumnValue(dtDateTime, place, record, 0, 0, &msec);
    const int32_t stamp[2] = {2000 << 9 | 1 << 5 | 1, 45296789};
    EXPECT_EQ(std::memcmp(&record[3], stamp, 8), 0);
    double back = 0;
    EXPECT_TRUE(ReadColumnValue(dtDateTime, place, record, 0, "", &back));
    EXPECT_EQ(back, msec);
    // A stamp without date lies before day 0: given as 0 and empty.
    std::memset(&record[3], 0, 4);
    back = 5;
    EXPECT_FALSE(ReadColumnValue(dtDateTime, place, record, 0, "", &back));
    EXPECT_EQ(back, 0);
    EXPECT_TRUE(ReadColumnValue(dtDateTime, place, record, 0, "", nullptr));
    for (const double beyond : {1e300, -400.0 * MSecsPerDay, 3652100.0 * MSecsPerDay})
      EXPECT_THROW(WriteColumnValue(dtDateTime, place, record, 0, 0, &beyond), EConvertError) << beyond;
  }
  // A time of precision 3 in a millisecond column.
  {
    const TKdbFieldPlace place = Place(5);
    const int32_t msec = 86399600;
    WriteColumnValue(dtTime, place, record, 0, 3, &msec);
    int32_t back = -1;
    EXPECT_TRUE(ReadColumnValue(dtTime, place, record, 0, "", &back));
    EXPECT_EQ(back, 0);
    const int32_t noon = 43200000;
    WriteColumnValue(dtTime, place, record, 0, 4, &noon);
    EXPECT_TRUE(ReadColumnValue(dtTime, place, record, 0, "", &back));
    EXPECT_EQ(back, noon);
  }
  // An empty text is a value; only a nil buffer empties the column.
  {
    const TKdbFieldPlace place = Place(12);
    char text[11] = "";
    WriteColumnValue(dtString, place, record, 10, 0, text);
    EXPECT_EQ(record[3], 0);
    EXPECT_EQ(NullByteOf(record, place), 1);
    char back[11] = "x";
    EXPECT_TRUE(ReadColumnValue(dtString, place, record, 10, "", back));
    EXPECT_STREQ(back, "");
    WriteColumnValue(dtString, place, record, 10, 0, nullptr);
    EXPECT_EQ(NullByteOf(record, place), 0);
    EXPECT_FALSE(ReadColumnValue(dtString, place, record, 10, "", back));
    std::strcpy(text, "Kunde 1");
    WriteColumnValue(dtString, place, record, 10, 0, text);
    EXPECT_EQ(record[3], 7);
    EXPECT_TRUE(ReadColumnValue(dtString, place, record, 10, "", back));
    EXPECT_STREQ(back, "Kunde 1");
    // A shorter field gets the text cut to its size.
    EXPECT_TRUE(ReadColumnValue(dtString, place, record, 5, "", back));
    EXPECT_STREQ(back, "Kunde");
  }
  // A Boolean's 16-bit value becomes one byte, 1 for any true value.
  {
    const TKdbFieldPlace place = Place(2);
    const int16_t value = 256;
    WriteColumnValue(dtBoolean, place, record, 0, 0, &value);
    EXPECT_EQ(record[3], 1);
    int16_t back = 0;
    EXPECT_TRUE(ReadColumnValue(dtBoolean, place, record, 0, "", &back));
    EXPECT_EQ(back, 1);
  }
  // An enumeration byte names its value; beyond the names it is empty.
  {
    const TKdbFieldPlace place = Place(1, 5, false);
    char back[21] = "x";
    record[3] = 2;
    EXPECT_TRUE(ReadColumnValue(dtEnum, place, record, 20, "rot,gelb,blau", back));
    EXPECT_STREQ(back, "gelb");
    EXPECT_TRUE(ReadColumnValue(dtEnum, place, record, 2, "rot,gelb,blau", back));
    EXPECT_STREQ(back, "ge");
    record[3] = 4;
    EXPECT_FALSE(ReadColumnValue(dtEnum, place, record, 20, "rot,gelb,blau", back));
    record[3] = 0;
    EXPECT_FALSE(ReadColumnValue(dtEnum, place, record, 20, "rot,gelb,blau", back));
  }
  // A wide text is cut to the field; its buffer ends with a zero unit.
  {
    const TKdbFieldPlace place = Place(13);
    const char16_t text[] = u"Grüße!";
    WriteColumnValue(dtWideString, place, record, 20, 0, text);
    char16_t back[5] = {u'x', u'x', u'x', u'x', u'x'};
    EXPECT_TRUE(ReadColumnValue(dtWideString, place, record, 4, "", back));
    EXPECT_EQ(std::u16string(back), u"Grüß");
  }
  // A GUID as its text; an empty text writes the null GUID as empty.
  {
    const TKdbFieldPlace place = Place(17);
    const char text[] = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
    WriteColumnValue(dtGuid, place, record, 38, 0, text);
    EXPECT_EQ(record[3], 0x67);
    char back[39] = {};
    EXPECT_TRUE(ReadColumnValue(dtGuid, place, record, 38, "", back));
    EXPECT_STREQ(back, text);
    WriteColumnValue(dtGuid, place, record, 38, 0, "");
    EXPECT_FALSE(ReadColumnValue(dtGuid, place, record, 38, "", back));
  }
  // A blob column holds its first block: a value when it is not 0.
  {
    const TKdbFieldPlace place = Place(4, 5, false);
    const int32_t blocks[] = {0, 7, -1};
    for (const int32_t block : blocks) {
      std::memcpy(&record[3], &block, 4);
      EXPECT_EQ(ReadColumnValue(dtBlob, place, record, 0, "", nullptr), block != 0) << block;
    }
  }
  // The bytes around the columns were never touched.
  for (size_t i : {0u, 1u, 2u, 21u, 39u}) EXPECT_EQ(record[i], 0xEE) << i;
}

// ---------------------------------------------------------------------------
// Field values of a dataset over real tables

// Kunde: customers with their Id text "Name"; Alle<level>: a column of every
// type, the link to Kunde.
class KdbDataSetValuesTest : public DataSetValuesTest {
protected:
  void SetUp() override {
    DataSetValuesTest::SetUp();
    AddCustomers({"Meier", "Schulz", "Adler"});
    for (int16_t level : {3, 5}) {
      const uint8_t flags = level >= 4 ? Nullable : 0;
      ASSERT_GT(AddTable("Alle" + std::to_string(level), level,
                         {{"Id", ctRecordId, 1},
                          {"S", ctString, 20, flags},
                          {"I", ctLongInt, 0, flags},
                          {"K", ctSmallInt, 0, flags},
                          {"F", ctFloat, 2, flags},
                          {"B", ctByte, 0, flags},
                          {"O", ctBoolean, 0, flags},
                          {"D", ctDate, 0, flags},
                          {"T", ctTime, 3, flags},
                          {"Z", ctTimeStamp, 0, flags},
                          {"E", ctEnum, 0, flags, "rot,gelb,blau"},
                          {"L", ctLink, 0, flags, "Kunde"},
                          {"W", ctWideString, 20, flags},
                          {"H", ctHugeInt, 0, flags},
                          {"G", ctGuid, 0, flags},
                          {"M", ctMemo, 0, flags},
                          {"X", ctBlob, 0, flags},
                          {"Y", ctWideMemo, 0, flags},
                          {"T1", ctTime, 1, flags}}),
                0)
          << level;
    }
  }
};

TEST_F(KdbDataSetValuesTest, EveryDataTypeIsWrittenAndReadBackAtLevelsThreeAndFive) {
  const TDateTime day = EncodeDate(2024, 2, 29);
  const TDateTime stamp = day + EncodeTime(12, 34, 56, 789);
  const std::string guid = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
  const int32_t schulz = CustomerId("Schulz");
  struct Case {
    const char* Field;
    std::function<void(TField&)> Write;
    std::function<void(TField&)> Check;
  };
  const Case cases[] = {
      // The engine numbers a new record at once; the field is read-only.
      {"Id", [](TField&) {}, [](TField& F) { EXPECT_GT(F.AsInteger(), 0); }},
      {"S", [](TField& F) { F.SetAsString(Utf8ToAnsi("Müller")); },
       [](TField& F) { EXPECT_EQ(F.AsString(), Utf8ToAnsi("Müller")); }},
      {"I", [](TField& F) { F.SetAsInteger(-123456); }, [](TField& F) { EXPECT_EQ(F.AsInteger(), -123456); }},
      {"K", [](TField& F) { F.SetAsInteger(-1234); }, [](TField& F) { EXPECT_EQ(F.AsInteger(), -1234); }},
      {"F", [](TField& F) { F.SetAsFloat(3.25); }, [](TField& F) { EXPECT_EQ(F.AsFloat(), 3.25); }},
      {"B", [](TField& F) { F.SetAsInteger(200); }, [](TField& F) { EXPECT_EQ(F.AsInteger(), 200); }},
      {"O", [](TField& F) { F.SetAsBoolean(true); }, [](TField& F) { EXPECT_TRUE(F.AsBoolean()); }},
      {"D", [&](TField& F) { F.SetAsDateTime(day); }, [&](TField& F) { EXPECT_EQ(F.AsDateTime(), day); }},
      // Precision 3: rounded to the second, taken modulo one day.
      {"T", [](TField& F) { F.SetAsDateTime(EncodeTime(23, 59, 59, 600)); },
       [](TField& F) {
         EXPECT_FALSE(F.IsNull());
         EXPECT_EQ(F.AsString(), "00:00:00");
       }},
      {"Z", [&](TField& F) { F.SetAsDateTime(stamp); },
       [&](TField& F) { EXPECT_NEAR(F.AsDateTime(), stamp, 1e-9); }},
      {"E", [](TField& F) { F.SetAsString("gelb"); }, [](TField& F) { EXPECT_EQ(F.AsString(), "gelb"); }},
      {"L", [](TField& F) { F.SetAsString("Schulz"); },
       [&](TField& F) {
         EXPECT_EQ(F.AsString(), "Schulz");
         EXPECT_EQ(F.AsInteger(), schulz);
       }},
      {"W", [](TField& F) { F.SetAsWideString(u"Grüße"); }, [](TField& F) { EXPECT_EQ(F.AsWideString(), u"Grüße"); }},
      {"H", [](TField& F) { F.SetAsVariant(TVariant(int64_t(1) << 40)); },
       [](TField& F) { EXPECT_EQ(F.AsLargeInt(), int64_t(1) << 40); }},
      {"G", [&](TField& F) { F.SetAsString(guid); }, [&](TField& F) { EXPECT_EQ(F.AsString(), guid); }},
      {"M", [](TField& F) { F.SetAsString(Utf8ToAnsi("Notiz über")); },
       [](TField& F) { EXPECT_EQ(F.AsString(), Utf8ToAnsi("Notiz über")); }},
      {"X", [](TField& F) { F.SetAsString(std::string("\0\1\2\377", 4)); },
       [](TField& F) { EXPECT_EQ(F.AsString(), std::string("\0\1\2\377", 4)); }},
      {"Y", [](TField& F) { F.SetAsVariant(TVariant(u"Grüße")); },
       [](TField& F) { EXPECT_EQ(F.AsWideString(), u"Grüße"); }},
  };
  for (const char* table : {"Alle3", "Alle5"}) {
    SCOPED_TRACE(table);
    TTestDataSet& writer = Open(table);
    // An empty view reads every field as empty.
    for (const Case& c : cases) EXPECT_TRUE(writer.FieldByName(c.Field)->IsNull()) << c.Field;
    writer.Append();
    for (const Case& c : cases) c.Write(*writer.FieldByName(c.Field));
    // The values read back from the buffer before the post...
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Field);
      c.Check(*writer.FieldByName(c.Field));
    }
    writer.Post();
    // ... and from the engine through another dataset.
    TTestDataSet& reader = Open(table);
    reader.First();
    ASSERT_FALSE(reader.Eof());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Field);
      c.Check(*reader.FieldByName(c.Field));
    }
  }
}

TEST_F(KdbDataSetValuesTest, WritingRefusesWhatTheColumnCannotHold) {
  TTestDataSet& dataSet = Open("Alle5");
  dataSet.Append();
  try {
    dataSet.FieldByName("E")->SetAsString("lila");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(WideToUtf8(e.Message()), "'lila' ist kein gültiger Aufzählungswert für dieses Feld");
  }
  try {
    dataSet.FieldByName("T1")->SetAsDateTime(EncodeTime(12, 0, 0, 0));
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(WideToUtf8(e.Message()), "This precision is not allowed for a KestrelDB time field");
  }
  // A byte column takes 0 to 255, never the low byte of a larger value.
  for (const int32_t value : {256, 300, -1}) {
    try {
      dataSet.FieldByName("B")->SetAsInteger(value);
      ADD_FAILURE() << value;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(WideToUtf8(e.Message()),
                std::to_string(value) + " is not a valid value for field 'B'. The allowed range is 0 to 255");
    }
  }
  // The refused values left the buffer as it was.
  EXPECT_TRUE(dataSet.FieldByName("E")->IsNull());
  EXPECT_TRUE(dataSet.FieldByName("T1")->IsNull());
  EXPECT_TRUE(dataSet.FieldByName("B")->IsNull());
  dataSet.Cancel();
}

TEST_F(KdbDataSetValuesTest, AnEmptyTextIsAValueAndOnlyClearingEmptiesAColumn) {
  TTestDataSet& dataSet = Open("Alle5");
  dataSet.Append();
  TField& text = *dataSet.FieldByName("S");
  text.SetAsString("");
  EXPECT_FALSE(text.IsNull());
  TField& wide = *dataSet.FieldByName("W");
  wide.SetAsString("");
  EXPECT_FALSE(wide.IsNull());
  dataSet.Post();
  TTestDataSet& reader = Open("Alle5");
  reader.First();
  EXPECT_FALSE(reader.FieldByName("S")->IsNull());
  EXPECT_FALSE(reader.FieldByName("W")->IsNull());
  reader.Edit();
  reader.FieldByName("S")->Clear();
  reader.FieldByName("W")->Clear();
  reader.Post();
  EXPECT_TRUE(reader.FieldByName("S")->IsNull());
  EXPECT_TRUE(reader.FieldByName("W")->IsNull());
}

TEST_F(KdbDataSetValuesTest, LinkTextsNameTheirRecordOrAskTheResolveEvent) {
  TTestDataSet& dataSet = Open("Alle5");
  const int32_t schulz = CustomerId("Schulz"), adler = CustomerId("Adler");
  dataSet.Append();
  TField& link = *dataSet.FieldByName("L");
  // A record id without a record shows the id in brackets.
  link.SetAsInteger(999);
  EXPECT_EQ(link.AsString(), "(999)");
  EXPECT_EQ(link.AsInteger(), 999);

  // "Sch" names only the nearest record, "Zander" none: the event decides.
  std::vector<std::u16string> asked;
  bool take = false;
  int32_t other = 0;
  dataSet.OnResolveLink = [&](TObject*, int32_t FieldNo, const std::u16string& LinkInfo, int32_t& RecordId,
                              bool& Cancel) {
    EXPECT_EQ(FieldNo, link.FieldNo());
    asked.push_back(LinkInfo);
    if (other) RecordId = other;
    if (take) Cancel = false;
  };
  for (const char* text : {"Sch", "Zander"}) {
    try {
      link.SetAsString(text);
      ADD_FAILURE() << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(WideToUtf8(e.Message()), std::string("\"") + text + "\" ist kein gültiger Wert für das Feld \"L\"");
    }
  }
  EXPECT_EQ(link.AsInteger(), 999);
  take = true;
  link.SetAsString("Sch");
  EXPECT_EQ(link.AsInteger(), schulz);
  other = adler;
  link.SetAsString("Zander");
  EXPECT_EQ(link.AsString(), "Adler");
  EXPECT_EQ(asked, (std::vector<std::u16string>{u"Sch", u"Zander", u"Sch", u"Zander"}));

  // An exact match is taken without asking, unless the inquiry flag is set.
  asked.clear();
  other = 0;
  link.SetAsString("Meier");
  EXPECT_TRUE(asked.empty());
  dataSet.LinkInquiry = true;
  take = false;
  EXPECT_THROW(link.SetAsString("Schulz"), EConvertError);
  EXPECT_EQ(asked, (std::vector<std::u16string>{u"Schulz"}));
  EXPECT_EQ(link.AsString(), "Meier");
  // An empty text empties the link.
  link.SetAsString("");
  EXPECT_TRUE(link.IsNull());
  dataSet.Cancel();
}

}  // namespace
