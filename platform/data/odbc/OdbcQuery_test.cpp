/*
 * Runs TOdbcQuery against a live ODBC source and checks what it reads, how it moves and what it
 * refuses. The fixture builds a three-row table before each test and links the query to the
 * source's connection; the tests then mostly go through Open, which sets the SQL and opens the
 * dataset, and compare fields by name. Since SQL and connection may change only while the query is
 * closed, a test that opens it again closes it first, or relies on a failed open having left it
 * closed.
 */
#include "platform/data/odbc/OdbcQuery.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/odbc/tests/support/OdbcFixture.h"

namespace {

// A source with one table of every kind of column the import meets, made
// through the driver; umlauts and NULLs among the values.
class OdbcQueryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The rows differ on purpose: the first has a value in every column, the second only an id,
    // and the third mixes NULLs with an empty text and an empty blob, so that empty and NULL can
    // be told apart.
    Source.Execute({
        "CREATE TABLE person (id INTEGER, amount REAL, name VARCHAR(20), note TEXT, big BIGINT, "
        "born DATE, seen TIMESTAMP, picture BLOB)",
        Utf8ToAnsi("INSERT INTO person VALUES (1, 2.5, 'Müller', 'Grüße aus Köln', 5000000000, "
                   "'2009-11-03', '2009-11-03 14:05:09.250', X'42004D01')"),
        "INSERT INTO person VALUES (-7, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
        Utf8ToAnsi("INSERT INTO person VALUES (NULL, -0.125, 'Weiß', '', -1, '1999-12-31', NULL, X'')"),
    });
    Query.SetConnection(&Source.Connection());
  }

  // The query must be closed here, because SetSQL is allowed only then.
  void Open(const std::string& SQL) {
    Query.SetSQL(SQL);
    Query.Open();
  }
  // Fields return Windows-1252 while the literals in these tests are UTF-8, so texts are converted
  // back before they are compared.
  std::string Text(const char* Field) { return AnsiToUtf8(Query.FieldByName(Field)->AsString()); }
  bool IsNull(const char* Field) { return Query.FieldByName(Field)->IsNull(); }

  // Source is declared before Query and so destroyed after it; the query never outlives the
  // connection it points to.
  TOdbcTestSource Source;
  TOdbcQuery Query;
};

}  // namespace

TEST_F(OdbcQueryTest, FieldTypesFollowTheColumnDescriptions) {
  Open("SELECT * FROM person");
  struct Case {
    const char* Name;
    TFieldType DataType;
    int32_t Size;
  };
  const Case Cases[] = {
      {"id", ftInteger, 0},   {"amount", ftFloat, 0},  {"name", ftString, 20},     {"note", ftMemo, 0},
      {"big", ftLargeint, 0}, {"born", ftDate, 0},     {"seen", ftDateTime, 0},   {"picture", ftBlob, 0},
  };
  // A fatal check, because the loop below indexes the fields by the length of the table.
  ASSERT_EQ(Query.FieldCount(), static_cast<int32_t>(std::size(Cases)));
  for (size_t I = 0; I < std::size(Cases); ++I) {
    SCOPED_TRACE(Cases[I].Name);
    TField* Field = Query.Fields()[static_cast<int32_t>(I)];
    EXPECT_EQ(Field->FieldName(), Cases[I].Name);
    EXPECT_EQ(Field->DataType(), Cases[I].DataType);
    EXPECT_EQ(Field->Size(), Cases[I].Size);
    EXPECT_EQ(Query.FieldDefs()[static_cast<int32_t>(I)]->DataType(), Cases[I].DataType);
  }
}

TEST_F(OdbcQueryTest, AllRowsAreFetchedOnOpenWithTheirValues) {
  Open("SELECT * FROM person");
  // The count is known at once, before any move.
  EXPECT_EQ(Query.RecordCount(), 3);
  EXPECT_FALSE(Query.CanModify());

  EXPECT_EQ(Query.RecNo(), 1);
  EXPECT_EQ(Query.FieldByName("id")->AsInteger(), 1);
  EXPECT_EQ(Query.FieldByName("amount")->AsFloat(), 2.5);
  EXPECT_EQ(Text("name"), "Müller");
  EXPECT_EQ(Text("note"), "Grüße aus Köln");
  // Five billion does not fit into 32 bits, so a value cut to an integer on the way would show up
  // here.
  EXPECT_EQ(Query.FieldByName("big")->AsLargeInt(), 5000000000);
  EXPECT_EQ(Query.FieldByName("born")->AsDateTime(), EncodeDate(2009, 11, 3));
  // Date-times are compared with a tolerance because the time of day is a binary fraction of a
  // day; 1e-9 days is below a tenth of a millisecond, so the 250 ms still count.
  EXPECT_NEAR(Query.FieldByName("seen")->AsDateTime(),
              EncodeDate(2009, 11, 3) + EncodeTime(14, 5, 9, 250), 1e-9);
  // The length is given because the second byte is zero and would end a plain C string after one
  // character.
  EXPECT_EQ(Query.FieldByName("picture")->AsString(), std::string("\x42\x00\x4D\x01", 4));

  Query.Next();
  EXPECT_EQ(Query.FieldByName("id")->AsInteger(), -7);
  // Only id has a value in this row; each other column type must report NULL.
  for (const char* Name : {"amount", "name", "note", "big", "born", "seen", "picture"}) {
    SCOPED_TRACE(Name);
    EXPECT_TRUE(IsNull(Name));
  }

  Query.Next();
  EXPECT_TRUE(IsNull("id"));
  EXPECT_EQ(Query.FieldByName("amount")->AsFloat(), -0.125);
  EXPECT_EQ(Text("name"), "Weiß");
  EXPECT_EQ(Query.FieldByName("big")->AsLargeInt(), -1);
  EXPECT_EQ(Query.FieldByName("born")->AsDateTime(), EncodeDate(1999, 12, 31));
  // An empty text or blob is a value, unlike NULL.
  for (const char* Name : {"note", "picture"}) {
    SCOPED_TRACE(Name);
    EXPECT_FALSE(IsNull(Name));
    EXPECT_EQ(Text(Name), "");
  }
  // Read as a variant, the empty memo must be an empty string too, not a null variant.
  EXPECT_EQ(Query.FieldByName("note")->AsVariant(), TVariant(std::string()));
  EXPECT_EQ(Query.RecNo(), 3);

  Query.Next();
  EXPECT_TRUE(Query.Eof());
  // Both ways, and by bookmark.
  Query.First();
  // The comma expression moves to row 2 first and then takes its bookmark.
  const TBookmark Second = (Query.Next(), Query.GetBookmark());
  Query.Last();
  EXPECT_TRUE(IsNull("id"));
  // Two steps back from row 3 lead to row 1, whose id is 1.
  Query.Prior();
  Query.Prior();
  EXPECT_EQ(Query.FieldByName("id")->AsInteger(), 1);
  Query.GotoBookmark(Second);
  EXPECT_EQ(Query.FieldByName("id")->AsInteger(), -7);
  Query.SetRecNo(3);
  EXPECT_EQ(Text("name"), "Weiß");

  // The rows stay readable after the source changed: they were fetched.
  Source.Execute({"DELETE FROM person"});
  Query.First();
  EXPECT_EQ(Query.RecordCount(), 3);
  EXPECT_EQ(Text("name"), "Müller");
}

TEST_F(OdbcQueryTest, EmptyResultsAndLongTexts) {
  Open("SELECT id, name FROM person WHERE id > 100");
  EXPECT_EQ(Query.RecordCount(), 0);
  EXPECT_TRUE(Query.IsEmpty());
  EXPECT_TRUE(Query.Eof());
  Query.Close();

  // A text longer than one fetch chunk arrives whole, its umlauts intact.
  std::string Long;
  // The text has 10000 characters but 15000 UTF-8 bytes, since each umlaut takes two; that exceeds
  // the 8192-byte chunk of OdbcGetLongData, so it needs more than one read.
  for (int I = 0; I < 5000; ++I) Long += "äb";
  Source.Execute({"CREATE TABLE memo (body TEXT)", Utf8ToAnsi("INSERT INTO memo VALUES ('" + Long + "')")});
  Open("SELECT body FROM memo");
  EXPECT_EQ(Text("body"), Long);
  Query.Close();

  // A short column that the driver lets hold a long text becomes a memo.
  Source.Execute({"CREATE TABLE short (body VARCHAR(4))", Utf8ToAnsi("INSERT INTO short VALUES ('" + Long + "')")});
  Open("SELECT body FROM short");
  EXPECT_EQ(Query.Fields()[0]->DataType(), ftMemo);
  EXPECT_EQ(Text("body"), Long);
}

TEST_F(OdbcQueryTest, TheQueryOnlyReads) {
  Open("SELECT * FROM person");
  struct Case {
    const char* Name;
    std::function<void()> Change;
  };
  const Case Cases[] = {
      {"Edit", [&] { Query.Edit(); }},
      {"Append", [&] { Query.Append(); }},
      {"Insert", [&] { Query.Insert(); }},
      {"Delete", [&] { Query.Delete(); }},
      {"AppendRecord", [&] { Query.AppendRecord({TVariant(int32_t(9))}); }},
      {"blob stream", [&] { Query.CreateBlobStream(Query.FieldByName("picture"), bmWrite); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // An empty string would mean that no database error was raised.
    EXPECT_NE(DatabaseErrorOf(C.Change), "");
    // A refused change must leave the dataset browsing, or the next case would start in an edit or
    // insert state.
    EXPECT_EQ(Query.State(), TDataSetState::dsBrowse);
  }
  EXPECT_EQ(Query.RecordCount(), 3);
  Query.Close();
  // Counting in the source again shows that the refused changes did not reach the table either,
  // not just the fetched rows.
  Query.SetSQL("SELECT COUNT(*) AS n FROM person");
  Query.Open();
  EXPECT_EQ(Query.Fields()[0]->AsInteger(), 3);
}

TEST_F(OdbcQueryTest, FieldDefinitionsOfAClosedQuery) {
  Query.SetSQL("SELECT id, name FROM person");
  // Reads the column descriptions alone; the query stays closed.
  Query.InitFieldDefs();
  EXPECT_FALSE(Query.Active());
  ASSERT_EQ(Query.FieldDefs().Count(), 2);
  EXPECT_EQ(Query.FieldDefs()[1]->Name(), "name");
  EXPECT_EQ(Query.FieldDefs()[1]->DataType(), ftString);
}

TEST_F(OdbcQueryTest, FailuresRaiseWithTheDriverText) {
  EXPECT_NE(DatabaseErrorOf([&] { Open("SELECT * FROM nowhere"); }).find("no such table: nowhere"), std::string::npos);
  EXPECT_FALSE(Query.Active());
  // The statement is valid but yields no result columns, so it cannot open a dataset.
  EXPECT_NE(DatabaseErrorOf([&] { Open("CREATE TABLE other (a INTEGER)"); }), "");
  EXPECT_FALSE(Query.Active());
  TOdbcQuery Unconnected;
  Unconnected.SetSQL("SELECT 1");
  EXPECT_NE(DatabaseErrorOf([&] { Unconnected.Open(); }), "");
  // A closed connection is opened again by the query.
  Source.Connection().Close();
  Open("SELECT id FROM person");
  EXPECT_TRUE(Source.Connection().Connected());
  EXPECT_EQ(Query.RecordCount(), 3);
  Query.Close();

  // A connection that goes is forgotten; the fetched rows stay readable.
  auto Own = std::make_unique<TOdbcConnection>();
  Own->SetConnectionString(Source.ConnectionString());
  Query.SetConnection(Own.get());
  Query.Open();
  // The connection is destroyed while the query is still open.
  Own.reset();
  EXPECT_EQ(Query.Connection(), nullptr);
  Query.Last();
  EXPECT_EQ(Query.RecNo(), 3);
  Query.Close();
  // The SQL is still set, so it is the lost connection that makes this open fail.
  EXPECT_NE(DatabaseErrorOf([&] { Query.Open(); }), "");
}

TEST_F(OdbcQueryTest, MoreColumnTypesAndTheirValues) {
  struct Case {
    const char* Declared;
    const char* Literal;
    TFieldType DataType;
    int32_t Size;
    const char* Text;
  };
  // Size is the width expected after the fetch: 'abcdef' in a VARCHAR(4) gives 6, while 'xy' in a
  // CHAR(3) keeps the declared 3 and comes back without padding. Numbers are expected with a
  // decimal comma.
  const Case Cases[] = {
      {"SMALLINT", "-3", ftSmallint, 0, "-3"},   {"BIT", "1", ftBoolean, 0, "True"},
      {"BOOLEAN", "0", ftBoolean, 0, "False"},   {"TIME", "'14:05:09'", ftTime, 0, "14:05:09"},
      {"CHAR(3)", "'xy'", ftString, 3, "xy"},    {"NUMERIC(8,2)", "12.5", ftFloat, 0, "12,5"},
      {"VARCHAR(4)", "'abcdef'", ftString, 6, "abcdef"},
  };
  std::string Create = "CREATE TABLE more (", Insert = "INSERT INTO more VALUES (";
  for (size_t I = 0; I < std::size(Cases); ++I) {
    Create += (I ? ", c" : "c") + std::to_string(I) + " " + Cases[I].Declared;
    Insert += (I ? ", " : "") + std::string(Cases[I].Literal);
  }
  Source.Execute({Create + ")", Insert + ")"});
  Open("SELECT * FROM more");
  for (size_t I = 0; I < std::size(Cases); ++I) {
    SCOPED_TRACE(Cases[I].Declared);
    TField* Field = Query.Fields()[static_cast<int32_t>(I)];
    EXPECT_EQ(Field->DataType(), Cases[I].DataType);
    EXPECT_EQ(Field->Size(), Cases[I].Size);
    // A text longer than its column widens the field: nothing is cut.
    EXPECT_EQ(Field->AsString(), Cases[I].Text);
  }
}
