/*
 * Checks how stored column values become texts and how texts become stored values, on one record
 * that covers the column types. The fixture fills the record; the tests read it with GetAsString
 * and GetAsWideString and write it with SetAsText and SetAsWideText, reading back what was stored.
 * All of them work on the relation's own buffer, so within a test later cases see what earlier
 * ones wrote. Refusals are checked by result code, by the error argument kept in Services and by
 * an unchanged record.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/tests/support/LanguageDoubles.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbRelation.h"
#include "storage/tests/support/AllTypesRecord.h"

namespace {

class RelationTextTest : public ::testing::Test {
protected:
  RelationTextTest() {
    Services.CreateCoderAndSolver();
    MakeAllTypesRecord(R);
  }

  // Gives a view of the relation's buffer, not a copy, so writes through it are seen by the next
  // read.
  TKdbBytes Record() { return R.RecordBuffer(); }

  // The order of these members matters: the relation refers to Services, so Services must be built
  // before it and destroyed after it.
  TTestLanguageCoreScope Core;
  TKdbServices Services{1};
  TTestRelation R{Services, 4, "/data/Alles.dat"};
};

TEST_F(RelationTextTest, EveryTypeAsText) {
  struct TCase {
    int32_t Column;
    std::string Text;
    int32_t Result;
  };
  const TCase cases[] = {
      {cChar, "x", 1},          {cString, "Hallo", 1},        {cSmallInt, "-12", 1},
      {cFloat, "2.50", 1},      {cByte, "200", 1},            {cBoolean, "True", 1},
      {cDate, "24.12.2023", 1}, {cDateZero, "", 0},           {cMemo, "Memo", 1},
      {cEnum, "gelb", 1},       {cRecordId, "42", 1},         {cLink, "9", 1},
      {cBlob, "", 0},           {cRelation, "", 0},           {cTime, "10:30:00.250", 1},
      {cLongIntNull, "", 0},    {cWideMemo, "", 0},           {cHugeInt, "5000000000", 1},
      {cTimeStamp, "24.12.2023_18:05:00.000", 1},             {cWideString, "Gr\xFC\xDF" "e", 1},
      {cGuid, AllTypesGuidText, 1},
  };
  for (const TCase& c : cases) {
    // The old content shows that GetAsString clears the text even when it has nothing to return.
    std::string text = "alt";
    EXPECT_EQ(R.GetAsString(Record(), c.Column, text), c.Result) << c.Column;
    EXPECT_EQ(text, c.Text) << c.Column;
    std::u16string wide;
    EXPECT_EQ(R.GetAsWideString(Record(), c.Column, wide), c.Result) << c.Column;
    // The WideString is compared with text that never went through ANSI; for the other columns the
    // wide text is the converted narrow one.
    EXPECT_EQ(wide, c.Column == cWideString ? Utf8ToWide("Grüße") : AnsiToWide(c.Text)) << c.Column;
  }
}

// A time beyond 24:00, which only a damaged file holds, has no text;
// nothing is raised.
TEST_F(RelationTextTest, StoredTimesBeyondTheDayHaveNoText) {
  // One millisecond past 24:00 is the smallest value that must lose its text.
  R.SetTime(Record(), cTime, MSecToTicks(int64_t(MSecsPerDay) + 1), false);
  R.SetTimeStamp(Record(), cTimeStamp, {AllTypesChristmas, MSecsPerDay + 1}, false);
  for (int32_t column : {cTime, cTimeStamp}) {
    std::string text = "alt";
    EXPECT_EQ(R.GetAsString(Record(), column, text), 0) << column;
    EXPECT_EQ(text, "") << column;
  }
  // 24:00 itself is the end of the day.
  R.SetTime(Record(), cTime, MSecToTicks(MSecsPerDay), false);
  std::string text;
  EXPECT_EQ(R.GetAsString(Record(), cTime, text), 1);
  EXPECT_EQ(text, "24:00:00.000");
}

// A text the column cannot take, a number beyond the column's range
// included, is refused with message 55 and leaves the record as it was.
TEST_F(RelationTextTest, TextsIntoColumnsAreRangeChecked) {
  struct TCase {
    int32_t Column;
    std::string Text;
    TKdbResult Result;
    std::string Stored;  // GetAsString afterwards
  };
  const TCase cases[] = {
      {cSmallInt, "70000", -55, ""},
      {cSmallInt, "-32769", -55, ""},
      {cSmallInt, "-32768", 0, "-32768"},
      {cSmallInt, "12.5", 0, "12"},
      {cByte, "300", -55, ""},
      {cByte, "-1", -55, ""},
      {cByte, "255", 0, "255"},
      {cLongIntNull, "3000000000", -55, ""},
      {cLongIntNull, "-2147483648", 0, "-2147483648"},
      {cRecordId, "2147483648", -55, ""},
      {cLink, "1e10", -55, ""},
      {cHugeInt, "9223372036854775807", 0, "9223372036854775807"},
      {cHugeInt, "9223372036854775808", -55, ""},
      {cHugeInt, "1.5", -55, ""},
      {cFloat, "1.5e3", 0, "1500.00"},
      {cFloat, "1,5", -55, ""},
      {cEnum, "blau", -55, ""},
      {cEnum, "\x01", 0, "rot"},
      {cGuid, "{0011}", -55, ""},
      {cTime, "25:00", -55, ""},
      {cDate, "31.12.9999_13:00", -55, ""},
      {cDate, "31.12.9999_11:00", 0, "31.12.9999"},
      {cTimeStamp, "", 0, ""},
  };
  // The cases run in order on the same record. "12.5" is a half and rounds to the even 12; "1e10"
  // is a valid number but too large for a Link.
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.Column << " text " << c.Text);
    // A real copy is needed, since Record() shows the very bytes that SetAsText may change.
    const std::vector<uint8_t> before(Record().begin(), Record().end());
    EXPECT_EQ(R.SetAsText(Record(), c.Column, false, c.Text), c.Result);
    if (c.Result != 0) {
      EXPECT_EQ(Services.ErrorArg(), c.Text + " -> " + ColumnTypeName(R.GetColumnType(c.Column)));
      EXPECT_TRUE(std::equal(before.begin(), before.end(), Record().begin())) << "the record changed";
      continue;
    }
    std::string text;
    R.GetAsString(Record(), c.Column, text);
    EXPECT_EQ(text, c.Stored);
  }
  // "abc" is no number at all, yet it ends in the same message as a number out of range.
  EXPECT_EQ(R.SetAsText(Record(), cSmallInt, false, "abc"), -55);
  EXPECT_EQ(Services.ErrorArg(), "abc -> Int16");
  EXPECT_EQ(R.SetAsWideText(Record(), cByte, false, u"999"), -55);
  EXPECT_EQ(Services.ErrorArg(), "999 -> " + ColumnTypeName(ctByte));
}

}  // namespace
