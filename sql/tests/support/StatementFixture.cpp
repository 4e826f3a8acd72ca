/*
 * Makes a small table of orders, runs statement texts through SetSqlText, Prepare and Execute, and
 * turns the resulting relation into strings. Query joins these steps: Run gives the outcome, Rows
 * reads the result handle, and only then is the statement unprepared. Negative codes count as
 * failures throughout, zero and above as success.
 */
#include "sql/tests/support/StatementFixture.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"
#include "sql/KdbStatement.h"
#include "storage/KdbRelation.h"

void SqlStatementTest::SetUp() {
  SqlTreeTest::SetUp();
  // Comes after the base's SetUp so that no clock set there can replace this one.
  SetTimeSource(&FStatementClock);
}

void SqlStatementTest::MakeAuftrag() {
  const int32_t handle = AddTable("Auftrag", 5,
                                  {{"ANr", ctLongInt, 0, 0, ""},
                                   {"KNr", ctLongInt, 0, KdbColNullable, ""},
                                   {"Betrag", ctFloat, 0, KdbColNullable, ""}});
  ASSERT_GT(handle, 0);
  TKdbAccessor& a = *FSession->GetAccessor(handle);
  // KNr 1 stands twice, so grouping or DISTINCT over it has something to merge. Betrag is written
  // as a real, although the numbers here are whole.
  const int64_t rows[][3] = {{10, 1, 100}, {11, 1, 50}, {12, 3, 20}, {13, 9, 5}};
  for (const auto& row : rows) {
    ASSERT_EQ(a.NewRecord(), 0);
    TKdbVariant v;
    KdbVarSetInt(v, false, row[0]);
    ASSERT_EQ(a.SetFieldAsVariant(1, v), 0);
    KdbVarSetInt(v, false, row[1]);
    ASSERT_EQ(a.SetFieldAsVariant(2, v), 0);
    KdbVarSetReal(v, false, double(row[2]));
    ASSERT_EQ(a.SetFieldAsVariant(3, v), 0);
    ASSERT_EQ(a.Post(), 0) << Message();
  }
}

namespace {

// Gives one value the text Rows puts between its bars.
std::string Plain(const TKdbVariant& Value) {
  std::ostringstream out;
  switch (Value.VType) {
    case KdbVtInteger:
      out << Value.VInteger;
      break;
    case KdbVtReal:
      // The stream's default of 6 digits would turn 1234567.5 into 1.23457e+06. With 16 digits it
      // stays exact, while 2.5 and 100 still print short.
      out.precision(16);
      out << Value.VReal;
      break;
    case KdbVtString:
      out << WideToUtf8(Value.Text);
      break;
    case KdbVtNull:
    case KdbVtEmpty:
      out << "null";
      break;
    default:
      // A type without a case of its own shows up with its number in the row, where a comparison
      // will catch it.
      out << "?" << Value.VType;
  }
  return out.str();
}

}  // namespace

// A Columns of 0 or less means every column. A failed read gives up the rows gathered so far and
// returns the message alone.
std::vector<std::string> SqlStatementTest::Rows(int32_t Handle, int32_t Columns) {
  std::vector<std::string> rows;
  TKdbRelation* relation = FSession->GetRelation(Handle);
  if (!relation) return {"no relation"};
  const int32_t count = Columns > 0 ? Columns : relation->GetColumnCount();
  // Being separate from the session's accessor, this reader moves through the relation without
  // changing the record others stand on.
  TKdbAccessor reader(uint16_t(FSession->GetSessionNo()), "Test_Reader", int16_t(Handle));
  for (TKdbResult moved = reader.First(); moved == 0; moved = reader.Next()) {
    std::string row;
    for (int32_t column = 1; column <= count; ++column) {
      TKdbVariant value;
      if (reader.GetFieldAsVariant(column, value) < 0) return {"read failed: " + Message()};
      // The first record of Auftrag becomes "10|1|100".
      row += (column > 1 ? "|" : "") + Plain(value);
    }
    rows.push_back(row);
  }
  return rows;
}

std::string SqlStatementTest::ColumnNames(int32_t Handle) {
  TKdbRelation* relation = FSession->GetRelation(Handle);
  if (!relation) return "no relation";
  std::string names;
  for (int32_t column = 1; column <= relation->GetColumnCount(); ++column)
    names += (column > 1 ? "," : "") + relation->GetColumnName(column);
  return names;
}

// Stops at the first negative code, so a later stage never runs on a statement that failed an
// earlier one. A Prepare returning -3 gives "prepare -3", an Execute returning 2 gives "ok 2".
std::string SqlStatementTest::Run(TKdbStatement& Statement, const std::u16string& Text) {
  if (const TKdbResult set = Statement.SetSqlText(Text); set < 0) return "text " + std::to_string(set);
  if (const TKdbResult prepared = Statement.Prepare(); prepared < 0) return "prepare " + std::to_string(prepared);
  const TKdbResult executed = Statement.Execute();
  if (executed < 0) return "execute " + std::to_string(executed);
  return "ok " + std::to_string(executed);
}

std::string SqlStatementTest::Query(const std::u16string& Text, std::vector<std::string>* Result) {
  TKdbStatement statement(FSession);
  const std::string outcome = Run(statement, Text);
  // Result is overwritten on failure as well: it ends up empty and cannot keep the rows of an
  // earlier query.
  if (Result) *Result = outcome.rfind("ok", 0) == 0 ? Rows(statement.GetResultSet()) : std::vector<std::string>{};
  statement.Unprepare();
  return outcome;
}
