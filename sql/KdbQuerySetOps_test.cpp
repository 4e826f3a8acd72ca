/*
 * Checks UNION, INTERSECT and EXCEPT at two levels. The first fixture drives a TKdbQuery by hand:
 * it builds column maps or plans an operation, runs it, reads the result relation through an
 * accessor and closes that relation. The second fixture sends SQL texts through statements and
 * compares the rows or the error text that come back. Planning has to succeed before the run, and
 * the result relation has to be read before it is closed, because closing also clears the query's
 * pointer to it. Expected rows are texts with their columns joined by "|", listed in byte order
 * unless the query itself gives an order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbQuery.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlParser.h"
#include "sql/KdbStatement.h"
#include "sql/tests/support/SqlResultFixture.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbDataFileFormat.h"

namespace {

// Drives the query's steps directly, so a test can look at column maps, result columns and indexes
// that a statement would hide. The result relation stays open in the session after a run; whoever
// reads it calls CloseResult afterwards.
class SetOperationTest : public SqlResultTest {
protected:
  // The rows of the relation, each its columns' texts joined by "|", sorted.
  std::vector<std::string> TableRows(TKdbRelation& Relation) {
    TKdbAccessor accessor(uint16_t(FSession->GetSessionNo()), "Test_Rows", Relation.TableNo());
    std::vector<std::string> rows;
    // First and Next give 0 as long as a record is there. Any other result ends the loop, so a
    // read error looks like the end of the table.
    for (TKdbResult step = accessor.First(); step == 0; step = accessor.Next()) {
      std::string row;
      for (int32_t c = 1; c <= Relation.GetColumnCount(); ++c) {
        std::string text;
        // A blob that cannot be read, or is shorter than two bytes, keeps the text as it is; the
        // second condition keeps blobs away from GetFieldAsString.
        if (Relation.GetColumnType(c) == ctBlob && accessor.GetBlob(c, text) == 0 && text.size() >= 2)
          text.erase(0, 2);  // the type word
        else if (Relation.GetColumnType(c) != ctBlob)
          accessor.GetFieldAsString(c, text);
        row += (c > 1 ? "|" : "") + text;
      }
      rows.push_back(row);
    }
    // Byte order decides: "100000|x" comes before "1|x" because '0' is less than '|', and a row
    // whose first column is NULL starts with "|" and so goes last.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Plans and runs the set operation of Text over open tables: its result
  // rows, or "E<code> <message>".
  std::vector<std::string> RunSetOperation(const std::u16string& Text) {
    std::unique_ptr<TKdbQuery> query = QueryCommand(Text);
    TKdbSqlTableExpression& expression = *query->GetSyntaxQuery()->TableExpression;
    TKdbResult result = 0;
    try {
      // Without a Next operand the expression has neither UNION nor EXCEPT at its top, which
      // leaves INTERSECT. With one, the Union flag tells the two apart.
      if (!expression.Next)
        result = query->PlanIntersect();
      else
        result = expression.Union ? query->PlanUnion() : query->PlanExcept();
      // The run builds on what planning prepared, so a plan that gives an error code goes straight
      // to the message below.
      if (result == 0) {
        if (!expression.Next)
          result = query->RunIntersect();
        else
          result = expression.Union ? query->RunUnion() : query->RunExcept();
      }
    } catch (const EKdbEngine& e) {
      // Errors arrive in two ways, thrown with a positive code or returned as a negative one. Both
      // end in the same form, so a case need not know which way its error took.
      return {"E" + std::to_string(e.ErrorCode) + " " + WideToAnsi(e.Description)};
    }
    if (result < 0) return {"E" + std::to_string(-result) + " " + Message()};
    // The rows are copied out first, since CloseResult takes the relation away.
    std::vector<std::string> rows = TableRows(*query->ResultRelation);
    CloseResult(*query);
    return rows;
  }

  // Closes the result table the query made.
  void CloseResult(TKdbQuery& Query) {
    // Clearing the pointer keeps the query from referring to a closed relation and makes a second
    // call do nothing.
    if (Query.ResultRelation) FSession->CloseRelation(Query.ResultRelation->TableNo(), false, true);
    Query.ResultRelation = nullptr;
  }
};

// Works on empty one-column tables, as the result column follows from the two column definitions
// alone. BuildColumnMaps pairs the columns, then CreateSetOpResult makes the table from the maps;
// either may throw for types that do not fit.
TEST_F(SetOperationTest, ResultColumnsHoldTheValuesOfBothOperands) {
  struct Case {
    TTestNewColumn Left, Right;
    int16_t Type;
    int32_t Length;  // characters of a text column
    // Empty where the pair is accepted; otherwise Type and Length are not looked at.
    std::string Error;
  };
  // The longer text and the wider number win whichever side they stand on, a wide text beats a
  // narrow one, and a memo beats a string. Kind and length are chosen separately: string 30 with
  // wide string 12 gives a wide string of 30. In the messages the right operand's type comes
  // first, so LongInt on the left and string on the right read "string<->LongInt".
  const Case cases[] = {
      {Column("a", ctString, 10), Column("b", ctString, 20), ctString, 20, ""},
      {Column("a", ctString, 20), Column("b", ctString, 10), ctString, 20, ""},
      {Column("a", ctRecordId), Column("b", ctLongInt), ctLongInt, 0, ""},
      {Column("a", ctLongInt), Column("b", ctRecordId), ctLongInt, 0, ""},
      {Column("a", ctSmallInt), Column("b", ctLongInt), ctLongInt, 0, ""},
      {Column("a", ctByte), Column("b", ctSmallInt), ctSmallInt, 0, ""},
      {Column("a", ctHugeInt), Column("b", ctSmallInt), ctHugeInt, 0, ""},
      {Column("a", ctString, 30), Column("b", ctWideString, 12), ctWideString, 30, ""},
      {Column("a", ctWideString, 5), Column("b", ctString, 8), ctWideString, 8, ""},
      {Column("a", ctString, 10), Column("b", ctMemo), ctMemo, 0, ""},
      {Column("a", ctMemo), Column("b", ctString, 10), ctMemo, 0, ""},
      {Column("a", ctString, 10), Column("b", ctWideMemo), ctWideMemo, 0, ""},
      {Column("a", ctString, 10), Column("b", ctFloat), 0, 0, "E44 Float<->string"},
      {Column("a", ctLongInt), Column("b", ctString, 10), 0, 0, "E44 string<->LongInt"},
  };
  int32_t n = 0;
  for (const Case& c : cases) {
    // Takes n before the next line raises it: trace 0 belongs to the tables L1 and R1. The number
    // in the names keeps the tables of different cases apart.
    SCOPED_TRACE(n);
    const std::string left = "L" + std::to_string(++n), right = "R" + std::to_string(n);
    const int32_t l = AddTable(left, 5, {c.Left});
    const int32_t r = AddTable(right, 5, {c.Right});
    // The text is here to get a query object; the relations to combine are passed to the two calls
    // directly.
    std::unique_ptr<TKdbQuery> query = QueryCommand(AnsiToWide("TABLE " + left + " UNION TABLE " + right));
    TKdbColumnMap leftMap, rightMap;
    std::string error;
    try {
      query->BuildColumnMaps(*FSession->GetRelation(l), *FSession->GetRelation(r), nullptr, leftMap, rightMap);
      query->CreateSetOpResult(*FSession->GetRelation(l), *FSession->GetRelation(r), leftMap, rightMap);
    } catch (const EKdbEngine& e) {
      error = "E" + std::to_string(e.ErrorCode) + " " + WideToAnsi(e.Description);
    }
    EXPECT_EQ(error, c.Error);
    // A refused pair leaves no result relation to inspect.
    if (!c.Error.empty()) continue;
    TKdbColumnDef& column = query->ResultRelation->GetColumnDef(1);
    EXPECT_EQ(column.Type(), c.Type);
    // The name comes from the left operand, as the right column is called "b".
    EXPECT_EQ(column.Name(), "a");
    // Length 0 marks the types that have no text length to compare.
    if (c.Length) {
      EXPECT_EQ(TextColumnLength(column), c.Length);
    }
    CloseResult(*query);
  }
}

TEST_F(SetOperationTest, ColumnsPairByPositionOrByName) {
  const int32_t l = AddTable("Links", 5, {Column("x", ctLongInt), Column("y", ctString, 10), Column("z", ctFloat)});
  // The columns of Links in reverse order with a capital Y: pairing by name has to cross positions
  // 1 and 3 and ignore case.
  const int32_t r = AddTable("Rechts", 5, {Column("z", ctFloat), Column("Y", ctString, 10), Column("x", ctLongInt)});
  // Lacks z, which is a wrong column count when pairing by position and an unknown name when
  // pairing by name.
  const int32_t t = AddTable("Zwei", 5, {Column("x", ctLongInt), Column("y", ctString, 10)});
  TKdbRelation& left = *FSession->GetRelation(l);
  TKdbRelation& right = *FSession->GetRelation(r);
  std::unique_ptr<TKdbQuery> query = QueryCommand(u"TABLE Links UNION TABLE Rechts");
  // Writes each pair as "left source-right source:left target,right target". A null list pairs by
  // position, an empty list pairs the columns by name in the left table's order, and a filled list
  // takes the named columns in list order. With {"y", "x"}, y is column 2 on both sides and
  // becomes 1, while x is column 1 and column 3 and becomes 2: "2-2:1,1 1-3:2,2 ".
  auto pairs = [&](TKdbRelation& Right, const std::vector<std::string>* List) {
    TKdbColumnMap leftMap, rightMap;
    try {
      query->BuildColumnMaps(left, Right, List, leftMap, rightMap);
    } catch (const EKdbEngine& e) {
      return "E" + std::to_string(e.ErrorCode) + " " + WideToAnsi(e.Description);
    }
    std::string text;
    // Map entries count from 1.
    for (int32_t i = 1; i <= ColumnMapCount(leftMap); ++i)
      text += std::to_string(ColumnMapSource(leftMap, i)) + "-" + std::to_string(ColumnMapSource(rightMap, i)) + ":" +
              std::to_string(ColumnMapTarget(leftMap, i)) + "," + std::to_string(ColumnMapTarget(rightMap, i)) + " ";
    return text;
  };
  const std::vector<std::string> byName = {"y", "x"}, none, unknown = {"x", "w"};
  // One entry more than a map holds. "x" exists in both tables, so the refusal must come from the
  // count (E57) and not from an unknown name (E50).
  std::vector<std::string> overfull(KdbColumnMapPairs + 1, "x");
  EXPECT_EQ(pairs(right, nullptr), "1-1:1,1 2-2:2,2 3-3:3,3 ");
  EXPECT_EQ(pairs(right, &byName), "2-2:1,1 1-3:2,2 ");
  EXPECT_EQ(pairs(right, &none), "1-3:1,1 2-2:2,2 3-1:3,3 ");
  EXPECT_EQ(pairs(right, &unknown), "E50 w");
  EXPECT_EQ(pairs(*FSession->GetRelation(t), nullptr), "E57 ");
  EXPECT_EQ(pairs(*FSession->GetRelation(t), &none), "E50 z");
  EXPECT_EQ(pairs(right, &overfull), "E57 ");
}

TEST_F(SetOperationTest, OperationsKeepDistinctRowsAndWidenColumns) {
  // The operands differ in width on purpose: 100000 does not fit the SmallInt of A, and B's texts
  // do not fit its four characters, so the result needs the wider column of each pair.
  const int32_t a = AddTable("A", 5, {Column("x", ctSmallInt, 0, KdbColNullable), Column("s", ctString, 4)});
  const int32_t b = AddTable("B", 5, {Column("x", ctLongInt, 0, KdbColNullable), Column("s", ctString, 12)});
  Insert(a, {"1", "eins"});
  Insert(a, {"1", "eins"});
  Insert(a, {"2", "zwei"});
  Insert(a, {"NULL", "leer"});
  // Equal to A's "zwei" when case is ignored. Where one row of the two remains, the expected
  // spelling is that of the left operand.
  Insert(b, {"2", "ZWEI"});
  // The text has 14 characters and the column 12, hence "hunderttause" in the expected rows.
  Insert(b, {"100000", "hunderttausend"});
  Insert(b, {"NULL", "leer"});
  struct Case {
    const char16_t* Text;
    std::vector<std::string> Rows;
  };
  // The tables hold 4 and 3 rows, so UNION ALL gives 7. UNION gives 4: the second "1|eins", "ZWEI"
  // and the second NULL row drop out, NULL counting as equal to NULL here. EXCEPT ALL keeps both
  // "1|eins" rows, EXCEPT one of them.
  const Case cases[] = {
      {u"TABLE A UNION TABLE B", {"100000|hunderttause", "1|eins", "2|zwei", "|leer"}},
      {u"TABLE A UNION ALL TABLE B",
       {"100000|hunderttause", "1|eins", "1|eins", "2|ZWEI", "2|zwei", "|leer", "|leer"}},
      {u"TABLE A INTERSECT TABLE B", {"2|zwei", "|leer"}},
      {u"TABLE A INTERSECT ALL TABLE B", {"2|zwei", "|leer"}},
      {u"TABLE A EXCEPT TABLE B", {"1|eins"}},
      {u"TABLE A EXCEPT ALL TABLE B", {"1|eins", "1|eins"}},
      {u"TABLE B EXCEPT TABLE A", {"100000|hunderttause"}},
  };
  for (const Case& c : cases) EXPECT_EQ(RunSetOperation(c.Text), c.Rows) << WideToAnsi(c.Text);
}

// Memo and blob columns take no part in the comparison, so x alone decides. The three rows with x
// = 1 become one in the UNION, INTERSECT keeps the first of M's two with its own memo and blob,
// and EXCEPT drops both.
TEST_F(SetOperationTest, RowsDifferingOnlyInMemoOrBlobAreEqual) {
  const int32_t m = AddTable("M", 5, {Column("x", ctLongInt), Column("m", ctMemo), Column("b", ctBlob)});
  const int32_t n = AddTable("N", 5, {Column("x", ctLongInt), Column("m", ctMemo), Column("b", ctBlob)});
  Insert(m, {"1", "erster", "a"});
  Insert(m, {"1", "zweiter", "b"});
  Insert(m, {"2", "dritter", "c"});
  Insert(n, {"1", "anderer", "d"});
  EXPECT_EQ(RunSetOperation(u"TABLE M UNION TABLE N").size(), 2u);
  EXPECT_EQ(RunSetOperation(u"TABLE M INTERSECT TABLE N"), (std::vector<std::string>{"1|erster|a"}));
  EXPECT_EQ(RunSetOperation(u"TABLE M EXCEPT TABLE N"), (std::vector<std::string>{"2|dritter|c"}));
}

TEST_F(SetOperationTest, UnionOrderGoesFirstInTheUniqueIndex) {
  const int32_t a = AddTable("A", 5, {Column("x", ctLongInt), Column("s", ctString, 8)});
  const int32_t b = AddTable("B", 5, {Column("x", ctLongInt), Column("s", ctString, 8)});
  Insert(a, {"1", "b"});
  Insert(a, {"2", "c"});
  Insert(b, {"3", "a"});
  Insert(b, {"1", "B"});
  // Column 2 is s, so the number and the name must lead to the same index.
  for (const char16_t* text : {u"TABLE A UNION TABLE B ORDER BY 2 DESC", u"TABLE A UNION TABLE B ORDER BY s DESC"}) {
    SCOPED_TRACE(WideToAnsi(text));
    std::unique_ptr<TKdbQuery> query = QueryCommand(text);
    ASSERT_EQ(query->PlanUnion(), 0) << Message();
    ASSERT_EQ(query->RunUnion(), 0) << Message();
    TKdbRelation& result = *query->ResultRelation;
    // The order's column leads, with a minus for descending, and x follows, so the index spans the
    // whole row and can serve the order and the distinctness at once.
    const int32_t slot = result.FindIndexByDefText(u"-${s}, ${x}");
    ASSERT_GE(slot, 0);
    {
      // The reader lives in a block of its own, so that it is gone before CloseResult closes the
      // relation it reads.
      TKdbAccessor reader(uint16_t(FSession->GetSessionNo()), "Test_Order", result.TableNo());
      // Reading through the index is what shows the order; the test does not rely on the order in
      // which records are stored.
      ASSERT_EQ(reader.SetAccessPath(KdbAccessIndex, uint8_t(slot)), 0);
      std::string order;
      for (TKdbResult step = reader.First(); step == 0; step = reader.Next()) {
        std::string s;
        reader.GetFieldAsString(2, s);
        order += s;
      }
      // Three letters from four inserted rows: (1, "B") equals (1, "b") and is left out.
      EXPECT_EQ(order, "cba");
    }
    CloseResult(*query);
  }
  EXPECT_EQ(RunSetOperation(u"TABLE A UNION TABLE B ORDER BY zz"),
            (std::vector<std::string>{"E50 Unbekannter Bezeichner \"zz\""}));
}

// Runs the same operations from SQL text through Prepare and Execute, over the Kunde table and a
// smaller table with matching columns.
class SetStatementTest : public SqlResultTest {
protected:
  void SetUp() override {
    SqlResultTest::SetUp();
    MakeKunde();
    // Its two rows equal the rows 1 and 2 of Kunde, so INTERSECT finds these and EXCEPT leaves 3
    // and 4. Row 2 has a NULL bonus and matches because NULL equals NULL in a set operation.
    const int32_t stamm = AddTable("Stamm", 5,
                                   {Column("Nr", ctLongInt, 0, 0),
                                    Column("Name", ctString, 20, 0),
                                    Column("Ort", ctString, 20, 0),
                                    Column("Bonus", ctFloat, 0, KdbColNullable)});
    Insert(stamm, {"1", "Meier", "Bonn", "10"});
    Insert(stamm, {"2", "Schulz", "Köln", "NULL"});
  }
  using TRows = std::vector<std::string>;
};

TEST_F(SetStatementTest, OperationsOverStatements) {
  struct Case {
    const char16_t* Text;
    TRows Rows;
  };
  // A failure comes back as a single row that starts with the step that refused: unlike types fail
  // at prepare, EXCEPT between two SELECTs passes it and fails at execute. CORRESPONDING BY also
  // sets the column order, so Ort comes before Nr although Stamm has them the other way round.
  const Case cases[] = {
      {u"SELECT Ort FROM Kunde UNION SELECT Ort FROM Kunde", {"Aachen", "Bonn", "Köln"}},
      {u"SELECT Ort FROM Kunde UNION ALL SELECT Ort FROM Kunde",
       {"Aachen", "Aachen", "Bonn", "Bonn", "Bonn", "Bonn", "Köln", "Köln"}},
      {u"TABLE Kunde EXCEPT TABLE Stamm", {"3|Adler|Bonn|5.5", "4|Zander|Aachen|0"}},
      {u"TABLE Kunde INTERSECT TABLE Stamm", {"1|Meier|Bonn|10", "2|Schulz|Köln|null"}},
      {u"SELECT Ort FROM Kunde EXCEPT SELECT Ort FROM Stamm",
       {"execute -60 Dieses Funktionsmerkmal wird nicht unterstützt"}},
      {u"SELECT Nr FROM Kunde UNION SELECT Name FROM Kunde",
       {"prepare -44 Typen stimmen nicht überein: string<->LongInt"}},
      {u"TABLE Stamm UNION CORRESPONDING BY (Ort, Nr) TABLE Kunde",
       {"Aachen|4", "Bonn|1", "Bonn|3", "Köln|2"}},
      {u"SELECT Nr, Ort FROM Kunde UNION SELECT Nr, Ort FROM Stamm ORDER BY 2 DESC, 1",
       {"2|Köln", "1|Bonn", "3|Bonn", "4|Aachen"}},
  };
  for (const Case& c : cases) {
    // Ordered texts are compared in the sequence they deliver, the others against a sorted list.
    const bool ordered = std::u16string(c.Text).find(u"ORDER") != std::u16string::npos;
    EXPECT_EQ(Select(c.Text, !ordered), c.Rows) << WideToAnsi(c.Text);
  }
}

TEST_F(SetStatementTest, OrderedAndExecutedAgain) {
  // The text and the columns to read; the last of them is the order's.
  const std::pair<const char16_t*, int32_t> cases[] = {
      {u"TABLE Kunde EXCEPT TABLE Stamm ORDER BY Name DESC", 2},
      {u"TABLE Kunde INTERSECT TABLE Stamm ORDER BY 2 DESC", 2},
      {u"SELECT Name FROM Kunde UNION SELECT Name FROM Stamm ORDER BY Name DESC", 1}};
  // In a row of one column rfind gives npos, and npos + 1 wraps to 0, so the whole row is taken.
  auto last = [](const std::string& Row) { return Row.substr(Row.rfind('|') + 1); };
  for (const auto& [text, columns] : cases) {
    SCOPED_TRACE(WideToAnsi(text));
    TKdbStatement statement(FSession);
    ASSERT_EQ(Run(statement, text), "ok 0") << Message();
    const TRows first = Rows(statement.GetResultSet(), columns);
    // With fewer than two rows the comparison of neighbours below would prove nothing.
    ASSERT_GE(first.size(), 2u);
    for (size_t i = 1; i < first.size(); ++i) EXPECT_GT(last(first[i - 1]), last(first[i]));
    // Executed again without another Prepare: the result must be filled anew, neither doubled nor
    // out of order.
    ASSERT_EQ(statement.Execute(), 0) << Message();
    EXPECT_EQ(Rows(statement.GetResultSet(), columns), first);
  }
}

}  // namespace
