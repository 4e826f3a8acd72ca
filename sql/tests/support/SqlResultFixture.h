// Statements over tables a test fills itself, their rows read back through
// the result handle: for the tests of grouped, DISTINCT and set-operation
// results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/tests/support/SessionFixture.h"
#include "sql/KdbQuery.h"
#include "sql/tests/support/StatementFixture.h"

class SqlResultTest : public SqlStatementTest {
protected:
  // Appends a record of UTF-8 texts to the table Handle: "NULL" leaves a
  // column NULL, memo and blob columns take the text as their value (a blob
  // after the type word 1).
  void Insert(int32_t Handle, const std::vector<std::string>& Values);
  // The rows of Text's result (Sorted: sorted, as a multiset), or the
  // failing stage and code followed by the recorded message.
  std::vector<std::string> Select(const std::u16string& Text, bool Sorted = true);
  // A column of a table to make: no default text, no calculation.
  static TTestNewColumn Column(const std::string& Name, int16_t Type, int32_t Size = 0, int32_t Flags = 0) {
    return {Name, Type, Size, Flags, "", u""};
  }
  // A query command over the text, parsed and simplified, not prepared:
  // for driving its members one by one.
  std::unique_ptr<TKdbQuery> QueryCommand(const std::u16string& Text);
};
