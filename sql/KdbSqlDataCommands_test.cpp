// DELETE, INSERT and UPDATE: parsing and texts.
#include "sql/KdbSqlDataCommands.h"

#include <gtest/gtest.h>

#include "foundation/KdbError.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlParser.h"

namespace {

// The SQL text of the one command of Text, or "E<code>:<argument>".
std::string Parsed(const std::u16string& Text) {
  // The null session is enough because these tests only parse and print; no table is opened.
  TSqlParser parser;
  parser.Text = Text;
  try {
    return WideToAnsi(parser.ParseFirstStatement(nullptr)->GetSqlText());
  } catch (const ESqlParser& e) {
    // The code and argument are joined so that one string comparison checks both, as in "E150:3"
    // for a third value without a column.
    return "E" + std::to_string(e.ErrorCode) + ":" + e.Argument;
  }
}

TEST(SqlDataGrammar, TextsAndErrors) {
  struct Case {
    std::u16string Text;
    std::string Result;
  } cases[] = {
      {u"INSERT INTO t (a, b) VALUES (1, 2)", "INSERT INTO t (a, b)  VALUES(1, 2) "},
      {u"INSERT INTO t VALUES (1, 'x', 3)", "INSERT INTO t VALUES(1, 'x', 3) "},
      {u"INSERT INTO t (a) SELECT b FROM u", "INSERT INTO t (a)  SELECT b FROM u"},
      {u"INSERT INTO t VALUES SELECT b FROM u", "INSERT INTO t SELECT b FROM u"},
      {u"INSERT INTO t (a, b) VALUES (1, 2, 3)", "E150:3"},
      {u"INSERT INTO t (a) VALUES 5", "E56:("},
      {u"INSERT INTO t VALUES 5", "E56:("},
      {u"INSERT INTO t (a) 5", "E56:VALUES"},
      {u"INSERT INTO t 5", "E56:("},
      {u"INSERT INTO t (a + 1) VALUES (1)", "E56:<name of table, index, column etc.>"},
      {u"INSERT t VALUES (1)", "E56:INTO"},
      {u"DELETE FROM t", "DELETE FROM t"},
      {u"DELETE FROM t WHERE a = 1", "DELETE FROM t WHERE a = 1"},
      {u"DELETE t", "E56:FROM"},
      {u"UPDATE t SET a = 1, b = 2", "UPDATE t SET a = 1, b = 2"},
      {u"UPDATE t SET a = 1 WHERE b > 2", "UPDATE t SET a = 1 WHERE b > 2"},
      {u"UPDATE t SET a + 1 = 2", "E56:<name of table, index, column etc.>"},
      {u"UPDATE t a = 1", "E56:SET"},
      {u"UPDATE 5 SET a = 1", "E58:"},
  };
  // The expected texts are the normalised form, not the input: VALUES before a SELECT is dropped,
  // and a closed list keeps its trailing space.
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.Text), c.Result) << WideToAnsi(c.Text);
}

TEST(SqlDataGrammar, Parts) {
  TSqlParser parser;
  parser.Text = u"INSERT INTO t (a, u.b) VALUES (1, 2); INSERT INTO t SELECT * FROM u x";
  auto first = parser.ParseFirstStatement(nullptr);
  auto* insert = dynamic_cast<TKdbSqlInsertCommand*>(first.get());
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->GetColumnName(1), "u.b");
  EXPECT_EQ(insert->GetTableNames(), "\"t\"");
  // The same parser goes on behind the semicolon, so both statements come from one text.
  auto second = parser.ParseNextStatement(nullptr);
  auto* select = dynamic_cast<TKdbSqlInsertCommand*>(second.get());
  ASSERT_TRUE(select && select->SourceQuery);
  EXPECT_EQ(select->GetTableNames(), "\"t\",\"u\"");
  EXPECT_EQ(select->GetColumnCount(), 0);
  // INSERT ... SELECT without a column list keeps it empty.
  select->ResolveValues(nullptr, 0);
  // ResolveValues adds columns only when there are values and a session. Here there are neither,
  // so the call just passes to the source query.
  EXPECT_EQ(select->GetColumnCount(), 0);
  select->SetSourceTable("v");
  EXPECT_EQ(WideToAnsi(select->GetSqlText()), "INSERT INTO t TABLE v");
  // The target was written as t, so this also shows that the comparison ignores case.
  EXPECT_TRUE(select->RefersToTable("T"));
}

// An assignment fills the room of the column list a finished one left,
// emptied; one alive beside it has lists of its own.
TEST(SqlDataGrammar, AssignmentsFillTheListsAFinishedOneLeft) {
  auto parse = [](const std::u16string& Text) {
    TSqlParser parser;
    parser.Text = Text;
    return parser.ParseFirstStatement(nullptr);
  };
  // Only the address is kept, for comparison; it is never read through.
  const void* left = nullptr;
  {
    // The inner block destroys this command before the next parse, which is what puts its lists
    // among the thread's spares.
    const auto finished = parse(u"UPDATE t SET a = 1, b = 2, c = 3");
    left = dynamic_cast<TKdbSqlUpdateCommand&>(*finished).Columns.data();
  }
  const auto next = parse(u"UPDATE t SET d = 4 WHERE e = 5");
  const auto beside = parse(u"UPDATE t SET f = 6, g = 7");
  const auto& update = dynamic_cast<TKdbSqlUpdateCommand&>(*next);
  const auto& other = dynamic_cast<TKdbSqlUpdateCommand&>(*beside);
  // Holds because the destructor gives the column list last and the next assignment's column list
  // is the first to ask for room.
  EXPECT_EQ(static_cast<const void*>(update.Columns.data()), left);
  // Both commands are still alive, so neither has given its lists back and no storage may be
  // shared.
  EXPECT_NE(update.Columns.data(), other.Columns.data());
  EXPECT_NE(update.Values.data(), other.Values.data());
  // The texts show that nothing of the finished statement's three pairs is left in the reused
  // lists.
  EXPECT_EQ(WideToAnsi(next->GetSqlText()), "UPDATE t SET d = 4 WHERE e = 5");
  EXPECT_EQ(WideToAnsi(beside->GetSqlText()), "UPDATE t SET f = 6, g = 7");
}

}  // namespace
