// Texts of every node kind and function code: each SQL text parses back to
// a tree with the same text, each KestrelPL text compiles, and on a record
// without nulls the KestrelPL form of a condition holds exactly where the
// SQL form is true.
#include <gtest/gtest.h>

#include "engine/KdbLocalSession.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/solver/KdbKplCalculation.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlCalculation.h"
#include "sql/KdbSqlConditions.h"
#include "sql/tests/support/SqlTreeFixture.h"

namespace {

// Uses the fixture's parsing helpers and session as they are. The first test compares texts and
// results over a real record, the second one only texts.
class SqlRoundTripTest : public SqlTreeTest {};

// Conditions over Werte's record ("abc", "wide", 7, 8, 2.5, true, 1.4.2009,
// 10:30, 1.4.2009 10:30, ...), true and false ones.
const char16_t* const Conditions[] = {
    u"I = 7",
    u"I > 5 AND F < 3",
    u"NOT (I = 8) OR H = 8",
    u"I BETWEEN 1 AND 10",
    u"I IN (1, 7)",
    u"S LIKE 'a%'",
    u"-I < 0",
    u"I * 2 + H DIV 3 - 1 = 15",
    u"LENGTH(S) = 3",
    u"LEFTSTR(S, 2) = 'ab'",
    u"RIGHTSTR(W, 2) = 'de'",
    u"POS('b', S) = 2",
    u"ABS(-F) = 2.5",
    u"UPPER(S) = 'ABC'",
    u"LOWER(W) = 'wide'",
    u"SUBSTRING(S FROM 2 FOR 1) = 'b'",
    u"SUBSTRING(W FROM 3) = 'de'",
    u"TRIM(BOTH 'a' FROM S) = 'bc'",
    u"TRIM(LEADING 'a' FROM S) = 'bc'",
    u"TRIM(TRAILING 'c' FROM S) = 'ab'",
    u"TRIM(S) = 'abc'",
    u"EXTRACT(YEAR FROM D) = 2009",
    u"EXTRACT(MONTH FROM TS) = 4",
    u"EXTRACT(DAY FROM D) = 1",
    u"EXTRACT(WEEKDAY FROM D) = 3",
    u"EXTRACT(HOUR FROM TS) = 10",
    u"EXTRACT(MINUTE FROM TS) = 30",
    u"EXTRACT(SECOND FROM TS) = 0",
    u"EXTRACT(MILLISECOND FROM TS) = 0",
    u"EXTRACT(WEEK FROM D) = 14",
    u"CEILING(F) = 3",
    u"FLOOR(F) = 2",
    u"INT(F) = 2",
    u"FRAC(F) = 0.5",
    u"SQRT(F * 0 + 4) = 2",
    u"LOG(F) > 0",
    u"EXP(F * 0) = 1",
    u"SIN(F * 0) = 0",
    u"COS(F * 0) = 1",
    u"ARCTAN(F * 0) = 0",
    u"CHAR_LENGTH(W) = 4",
    u"LEN(S) = 3",
    u"MAKEDATEX(2009, 4, 1) = D",
    u"MAKETIMEX(10, 30, 0, 0) = T",
    u"CASE WHEN I > 5 THEN 1 ELSE 0 END = 1",
    u"CASE I WHEN 7 THEN 'x' WHEN 8 THEN 'y' END = 'x'",
    u"CASE WHEN I > 50 THEN 1 END IS NULL",
    u"STR(I) = '7'",
};

TEST_F(SqlRoundTripTest, SqlTextsParseBackAndKestrelPlAgrees) {
  // The table has to exist before the conditions are prepared, since both forms read its columns.
  MakeWerte();
  // The registrations come before the loop because each round compiles and runs a KestrelPL text.
  RegisterRoutineGlue();
  RegisterKplFactories();
  for (const char16_t* text : Conditions) {
    SCOPED_TRACE(WideToAnsi(text));
    auto condition = ParseCondition(text);
    const std::u16string sql = condition->GetSqlText();
    // The produced text is compared with its own second pass and not with the source, so brackets
    // and blanks may differ from the text above as long as they are stable.
    EXPECT_EQ(ParseCondition(sql)->GetSqlText(), sql);
    // The SQL form is built from the source text, the KestrelPL form from the parsed tree. A tree
    // that lost something in parsing thus shows up as a different result. For I * 2 + H DIV 3 - 1
    // = 15 both must compute 14 + 2 - 1.
    TKdbSqlCondition sqlForm(&FSession->Services(), text);
    bool sqlTrue = false, kplTrue = false;
    // Without a result of the SQL form there is nothing to compare with, so a failure here ends
    // the test. A failure of the KestrelPL form is only recorded, with its text, and the next
    // condition follows.
    ASSERT_EQ(Failure([&] {
                sqlForm.Prepare(1);
                sqlTrue = sqlForm.Evaluate();
              }),
              "");
    const std::u16string kpl = condition->GetKplText();
    TKdbKplCondition kplForm(&FSession->Services(), kpl);
    EXPECT_EQ(Failure([&] {
                kplForm.Prepare(1);
                kplTrue = kplForm.Evaluate();
              }),
              "")
        << WideToAnsi(kpl);
    // With a null in the record the SQL form could be unknown, which a two-valued KestrelPL
    // condition can't express; equality is only demanded because the record has none.
    EXPECT_EQ(kplTrue, sqlTrue) << WideToAnsi(kpl);
  }
  UnregisterKplFactories();
}

// Texts of expressions that no condition above shows: each parses back.
TEST_F(SqlRoundTripTest, ExpressionTextsParseBack) {
  // Nothing is resolved or evaluated, so x, y and d need no columns and the test makes no table,
  // not even for CURRENTRECORDID(Werte). The quoted table name with a blank checks that the quotes
  // come back in the text.
  const char16_t* const texts[] = {
      u"COUNT(*)", u"COUNT(x)", u"SUM(x) + AVG(x)", u"MAX(x) - MIN(x)", u"MAXN(x, 2)", u"MINN(x, 2)",
      u"FIRST(x)", u"LAST(x)", u"PICK(x FROM y > 1 AND z = 'a')", u"FULLTEXTRANK(x, 'a')",
      u"MAKEDATETIMEX(2009, 1, 2, 3, 4, 5, 6)", u"CURRENT_DATE", u"CURRENT_TIME", u"CURRENT_TIMESTAMP",
      u"EXTRACT(WEEKDAYNAME FROM d)", u"CAST(x AS INTEGER)", u"CAST(x AS VARCHAR(3))", u"CAST(x AS WCHAR(2))",
      u"CAST(x AS DATE)", u"CAST(x AS BOOLEAN)", u"-CASE WHEN a = 1 THEN 2 ELSE 3 END",
      u"CASE WHEN a IS NULL THEN CASE WHEN b = 1 THEN 1 END END", u"ASCII(x)", u"CURRENTRECORDID(Werte)",
      u"CURRENTRECORDID(\"Meine Tabelle\")", u"TODAY", u"NEWGUID", u"STR(x, 5, 2, '.', ' ', ',')",
      u"DATESTR(d) + TIMESTR(t, 3)",
  };
  for (const char16_t* text : texts) {
    // As above, the first text produced is the reference: parsing it again must reproduce it
    // exactly.
    const std::u16string once = Parse(text)->GetSqlText();
    EXPECT_EQ(Parse(once)->GetSqlText(), once) << WideToAnsi(text);
  }
}

}  // namespace
