// A real session for SQL trees: parse a text, resolve it against the
// session's context and evaluate it on the current records.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlExpressions.h"

class SqlTreeTest : public LanguageSessionTest {
protected:
  // Werte (level 5): S String, W WideString, I LongInt, H HugeInt, F
  // Float, B Boolean, D Date, T Time, TS TimeStamp, E Enum (Offen,
  // Erledigt), G Guid, N nullable LongInt, NS nullable String; one record: "abc", "wide", 7, 8,
  // 2.5, true, 1.4.2009, 10:30, 1.4.2009 10:30, Erledigt, a Guid, null, null.
  void MakeWerte();
  // Appends a table Name with the LongInt columns Columns and one record
  // holding Values; its handle.
  int32_t MakeIntTable(const std::string& Name, const std::vector<std::string>& Columns,
                       const std::vector<int64_t>& Values);

  static std::unique_ptr<TKdbExpression> Parse(const std::u16string& Text);
  static std::unique_ptr<TKdbSearchCondition> ParseCondition(const std::u16string& Text);
  // "<code> <argument>" of the parse error; "" when the text parses.
  static std::string ParseError(const std::u16string& Text);
  static std::string ConditionParseError(const std::u16string& Text);
  // "E<code> <description>" of the engine error Action raises; "" when none.
  static std::string Failure(const std::function<void()>& Action);
  // The type name of the resolved expression, or its error.
  std::string TypeOf(const std::u16string& Text);
  // The value as FormatValue gives it, or the error.
  std::string Value(const std::u16string& Text);
  // The resolved value of the right operand of a one-predicate condition
  // (or the left one when the right is the column), or the error.
  std::string LiteralOf(const std::u16string& Condition);
  // "true", "false" or "unknown" of the resolved condition with Flags.
  std::string Truth(const std::u16string& Condition, uint8_t Flags = 0);
};
