/*
 * Fills tables from lists of texts and reads query results back as lists of texts, so that a test
 * can compare both as plain strings. Failures of a query come back as a row, too, not as an
 * exception or a failed assertion.
 */
#include "sql/tests/support/SqlResultFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlParser.h"
#include "storage/KdbRelation.h"

void SqlResultTest::Insert(int32_t Handle, const std::vector<std::string>& Values) {
  TKdbAccessor& accessor = *FSession->GetAccessor(Handle);
  TKdbRelation& relation = *accessor.GetRelation();
  ASSERT_EQ(accessor.NewRecord(), 0);
  for (int32_t c = 1; c <= int32_t(Values.size()); ++c) {
    const std::string& value = Values[size_t(c - 1)];
    const int16_t type = relation.GetColumnType(c);
    // The column type is asked before the text: in a memo or blob column "NULL" is stored as those
    // four letters.
    if (type == ctMemo)
      ASSERT_EQ(accessor.SetMemo(c, WideToAnsi(Utf8ToWide(value))), 0);
    else if (type == ctBlob)
      ASSERT_EQ(accessor.SetBlob(c, std::string("\x01\x00", 2) + value), 0);
    else if (value == "NULL")
      ASSERT_EQ(accessor.SetFieldAsString(c, "", true), 0);
    else
      ASSERT_EQ(accessor.SetFieldAsWideString(c, Utf8ToWide(value), false), 0) << Message();
  }
  ASSERT_EQ(accessor.Post(), 0) << Message();
}

std::vector<std::string> SqlResultTest::Select(const std::u16string& Text, bool Sorted) {
  std::vector<std::string> rows;
  const std::string outcome = Query(Text, &rows);
  // Only an outcome starting with "ok" has rows; a failed Prepare gives the single row "prepare
  // <code> <message>".
  if (outcome.rfind("ok", 0) != 0) return {outcome + " " + Message()};
  // Sorting keeps duplicates, so a row returned twice still counts twice.
  if (Sorted) std::sort(rows.begin(), rows.end());
  return rows;
}

std::unique_ptr<TKdbQuery> SqlResultTest::QueryCommand(const std::u16string& Text) {
  TSqlParser parser;
  parser.Text = Text;
  std::unique_ptr<TKdbSqlCommand> command = parser.ParseFirstStatement(FSession);
  command->Simplify();
  return std::make_unique<TKdbQuery>(FSession, std::move(command));
}
