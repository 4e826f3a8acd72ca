/*
 * Parses SQL texts into trees, resolves them against the session's context and evaluates them,
 * giving each result or error as a string a test can compare. Parse and ParseCondition make the
 * trees; the other text helpers build on them. MakeWerte and MakeIntTable supply the records,
 * leaving the accessor on the one record so that column references have a value. A test calls one
 * of them before it evaluates a text that names a column.
 */
#include "sql/tests/support/SqlTreeFixture.h"

#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlParser.h"
#include "storage/KdbDataFileFormat.h"

void SqlTreeTest::MakeWerte() {
  const int32_t handle = AddTable("Werte", 5,
                                  {{"S", ctString, 20, 0, ""},
                                   {"W", ctWideString, 20, 0, ""},
                                   {"I", ctLongInt, 0, 0, ""},
                                   {"H", ctHugeInt, 0, 0, ""},
                                   {"F", ctFloat, 0, 0, ""},
                                   {"B", ctBoolean, 0, 0, ""},
                                   {"D", ctDate, 0, 0, ""},
                                   {"T", ctTime, 0, 0, ""},
                                   {"TS", ctTimeStamp, 0, 0, ""},
                                   {"E", ctEnum, 0, 0, "Offen,Erledigt"},
                                   {"G", ctGuid, 0, 0, ""},
                                   {"N", ctLongInt, 0, KdbColNullable, ""},
                                   {"NS", ctString, 20, KdbColNullable, ""}});
  ASSERT_GT(handle, 0);
  // TypeOf, Value, LiteralOf and Truth resolve against this same context, so the table is made
  // current here before any text names its columns.
  FSession->Context().SetCurrentTable(handle);
  TKdbAccessor& a = *FSession->GetAccessor(handle);
  ASSERT_EQ(a.NewRecord(), 0);
  // Goes from text to column through SqlTextToValue, so each text has to be in the form that
  // function reads for the type: "1.4.2009_10:30" for a time stamp, "2" for Erledigt, the second
  // name of the enum. A failing ASSERT leaves only the lambda; the column number in its message
  // tells which value was refused.
  auto set = [&](int32_t Column, const char16_t* Text, uint8_t Type) {
    TKdbVariant v;
    SqlTextToValue(Text, Type, nullptr, false, v);
    ASSERT_EQ(a.SetFieldAsVariant(Column, v), 0) << Column;
  };
  set(1, u"abc", ctString);
  set(2, u"wide", ctWideString);
  set(3, u"7", ctLongInt);
  set(4, u"8", ctHugeInt);
  set(5, u"2.5", ctFloat);
  set(6, u"Ja", ctBoolean);
  set(7, u"1.4.2009", ctDate);
  set(8, u"10:30", ctTime);
  set(9, u"1.4.2009_10:30", ctTimeStamp);
  set(10, u"2", ctEnum);
  set(11, u"{0F8FAD5B-D9CB-469F-A165-70867728950E}", ctGuid);
  // A null is set as a variant of its own kind, not as an empty text; only columns 12 and 13 are
  // nullable.
  TKdbVariant null;
  KdbVarSetNull(null);
  ASSERT_EQ(a.SetFieldAsVariant(12, null), 0);
  ASSERT_EQ(a.SetFieldAsVariant(13, null), 0);
  ASSERT_EQ(a.Post(), 0) << FSession->Services().GetErrorMessage();
  // Puts the accessor on the posted record, from which later evaluations take their column values.
  ASSERT_EQ(a.First(), 0);
}

// Uses EXPECT where MakeWerte uses ASSERT, because ASSERT can only stand in a function returning
// void and this one returns the handle.
int32_t SqlTreeTest::MakeIntTable(const std::string& Name, const std::vector<std::string>& Columns,
                                  const std::vector<int64_t>& Values) {
  std::vector<TTestNewColumn> columns;
  for (const std::string& c : Columns) columns.push_back({c, ctLongInt, 0, KdbColNullable, ""});
  const int32_t handle = AddTable(Name, 5, columns);
  TKdbAccessor& a = *FSession->GetAccessor(handle);
  EXPECT_EQ(a.NewRecord(), 0);
  // Values[0] goes to column 1, Values[1] to column 2. With fewer values than columns, the rest
  // stay as NewRecord left them.
  for (size_t i = 0; i < Values.size(); ++i) {
    TKdbVariant v;
    KdbVarSetInt(v, false, Values[i]);
    EXPECT_EQ(a.SetFieldAsVariant(int32_t(i + 1), v), 0);
  }
  EXPECT_EQ(a.Post(), 0);
  EXPECT_EQ(a.First(), 0);
  return handle;
}

std::unique_ptr<TKdbExpression> SqlTreeTest::Parse(const std::u16string& Text) {
  TSqlParser parser;
  parser.Text = Text;
  parser.Start(nullptr);
  auto expression = parser.ParseExpression();
  // Text left over after a complete expression is an error; without this check the tree of the
  // beginning would pass for the whole.
  parser.ExpectEnd();
  return expression;
}

std::unique_ptr<TKdbSearchCondition> SqlTreeTest::ParseCondition(const std::u16string& Text) {
  TSqlParser parser;
  parser.Text = Text;
  auto condition = parser.ParseSearchConditionTree(nullptr);
  parser.ExpectEnd();
  return condition;
}

// The tree is dropped at once, since only the error counts. An exception other than ESqlParser
// goes on to the test.
std::string SqlTreeTest::ParseError(const std::u16string& Text) {
  try {
    Parse(Text);
  } catch (const ESqlParser& e) {
    return std::to_string(e.ErrorCode) + " " + e.Argument;
  }
  return "";
}

std::string SqlTreeTest::ConditionParseError(const std::u16string& Text) {
  try {
    ParseCondition(Text);
  } catch (const ESqlParser& e) {
    return std::to_string(e.ErrorCode) + " " + e.Argument;
  }
  return "";
}

// Catches EKdbEngine alone. Action hands its result out through captured variables, which keep
// their old value when it raises; callers therefore look at the returned text first.
std::string SqlTreeTest::Failure(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EKdbEngine& e) {
    return "E" + std::to_string(e.ErrorCode) + " " + WideToAnsi(e.Description);
  }
  return "";
}

std::string SqlTreeTest::TypeOf(const std::u16string& Text) {
  std::string type;
  const std::string error = Failure([&] {
    auto expression = Parse(Text);
    expression->Resolve(&FSession->Context(), 0);
    type = SqlColumnTypeName(expression->ColumnType);
  });
  // The type is assigned as the last step, so it is filled exactly when no engine error came up.
  return error.empty() ? type : error;
}

std::string SqlTreeTest::Value(const std::u16string& Text) {
  std::string value;
  const std::string error = Failure([&] {
    auto expression = Parse(Text);
    expression->Resolve(&FSession->Context(), 0);
    // Evaluation needs the resolved tree: Resolve binds it to the context before EvaluateValue
    // runs.
    TKdbVariant v;
    expression->EvaluateValue(v);
    value = FormatValue(v);
  });
  return error.empty() ? value : error;
}

std::string SqlTreeTest::LiteralOf(const std::u16string& Condition) {
  std::string value;
  const std::string error = Failure([&] {
    auto condition = ParseCondition(Condition);
    condition->Resolve(&FSession->Context(), 0);
    // Looks at the first factor of the first term only, hence the limit to one predicate.
    TKdbBooleanFactor& f = *condition->Term->Factor;
    // For "I = 5" the right side is a lone literal and is taken; for "5 = I" it is not, and the
    // left side is taken. The value is read after Resolve, so it shows what resolving made of the
    // literal.
    TKdbFactor* literal = f.Right->IsLoneLiteral() ? f.Right->LoneFactor() : f.Left->LoneFactor();
    value = FormatValue(literal->Value);
  });
  return error.empty() ? value : error;
}

// Not wrapped in Failure: an engine error while resolving or evaluating reaches the test as an
// exception.
std::string SqlTreeTest::Truth(const std::u16string& Condition, uint8_t Flags) {
  auto condition = ParseCondition(Condition);
  condition->Resolve(&FSession->Context(), Flags);
  TKdbSqlPositions positions;
  const TKdbSqlTruth truth = condition->Evaluate(positions);
  return truth == sqlTrue ? "true" : truth == sqlFalse ? "false" : "unknown";
}
