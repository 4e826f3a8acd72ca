// Data-definition statements: parsing, field record bytes and the
// refusals of names and texts that do not fit.
#include "sql/KdbSqlDefinitionCommands.h"

#include <gtest/gtest.h>

#include "foundation/KdbError.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlParser.h"
#include "storage/KdbColumnDef.h"

namespace {

// Reads the first statement only; a parse error leaves as an exception and fails the calling test.
std::unique_ptr<TKdbSqlCommand> Parse(const std::u16string& Text) {
  TSqlParser parser;
  parser.Text = Text;
  return parser.ParseFirstStatement(nullptr);
}

template <class T>
std::unique_ptr<T> ParseAs(const std::u16string& Text) {
  // Checks the class of the parsed command and hands it over as that class. On a mismatch the
  // failure is recorded and null comes back, with the command still freed by its first owner.
  std::unique_ptr<TKdbSqlCommand> command = Parse(Text);
  T* typed = dynamic_cast<T*>(command.get());
  EXPECT_NE(typed, nullptr) << WideToAnsi(Text);
  if (!typed) return nullptr;
  // Ownership may move only after the cast has succeeded. Without the release, both pointers would
  // delete the same command.
  command.release();
  return std::unique_ptr<T>(typed);
}

// "E<code>:<argument>" of the parse error; "" when the text parses.
std::string ParseError(const std::u16string& Text) {
  // Walks through all statements of the text, so that an error behind a ";" is found as well as
  // one in the first statement.
  TSqlParser parser;
  parser.Text = Text;
  try {
    for (auto command = parser.ParseFirstStatement(nullptr); command; command = parser.ParseNextStatement(nullptr)) {
    }
  } catch (const ESqlParser& e) {
    return "E" + std::to_string(e.ErrorCode) + ":" + e.Argument;
  }
  return "";
}

// Pairs each text with the exact code and argument of its error. Some accepted texts are there to
// pin the grammar's tolerance: an empty column list, a trailing comma, and fractional sizes for
// DECIMAL and AUTOINC, while VARCHAR(2.5) is refused.
TEST(SqlDefinitionGrammar, Errors) {
  struct Case {
    std::u16string Text;
    std::string Error;
  } cases[] = {
      {u"CREATE TABLE t (a INTEGER NOT NULL, b VARCHAR(20) DEFAULT 'x', CONSTRAINT pk PRIMARY KEY (a))", ""},
      {u"CREATE TABLE t ENCRYPTION 'Blowfish' (a INTEGER)", "E56:PASSWORD"},
      {u"CREATE TABLE t PASSWORD 'p' (a INTEGER)", "E56:ENCRYPTION"},
      {u"CREATE TABLE t ENCRYPTION 'Blowfish' PASSWORD 'p' (a INTEGER)", ""},
      {u"CREATE TABLE t ENCRYPTION 'Nope' (a INTEGER)", "E50:Nope"},
      {u"CREATE TABLE t ENCRYPTION 5 (a INTEGER)", "E56:<string>"},
      {u"CREATE TABLE t LEVEL 5.5 (a INTEGER)", "E46:5.5"},
      {u"CREATE TABLE t LEVEL 99999999999 (a INTEGER)", "E46:99999999999"},
      {u"CREATE TABLE t LEVEL 70000 (a INTEGER)", "E46:70000"},
      {u"CREATE TABLE t (a VARCHAR(99999999999))", "E46:99999999999"},
      {u"CREATE TABLE t (a VARCHAR(2.5))", "E46:2.5"},
      {u"CREATE TABLE t (a DECIMAL(x))", "E56:<number>"},
      {u"CREATE TABLE t (a DECIMAL(2.5), b TIME(9), c AUTOINC(1.5))", ""},
      {u"CREATE TABLE t (CONSTRAINT c a INTEGER)", "E56:PRIMARY"},
      {u"CREATE TABLE t (5)", "E56:<identifier>"},
      {u"CREATE TABLE t ()", ""},
      {u"CREATE TABLE t (a INTEGER,)", ""},
      {u"CREATE VIEW v", "E56:TABLE"},
      {u"CREATE UNIQUE TABLE t", "E56:INDEX"},
      {u"ALTER t ADD c INTEGER", "E56:TABLE"},
      {u"ALTER TABLE t ADD c INTEGER; SELECT * FROM t", ""},
      {u"ALTER TABLE t DROP c SELECT * FROM t", "E56:<end of statement>"},
      {u"ALTER TABLE t ADD 5", "E56:<identifier>"},
      {u"DROP VIEW v", "E56:TABLE"},
      {u"DROP TABLE 5", "E58:"},
      {u"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES p ON INSERT CASCADE)", "E56:DELETE"},
      {u"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES p ON DELETE SET)", "E56:CASCADE"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.Text), c.Error) << WideToAnsi(c.Text);
}

// One statement carries each kind of table element, so the test also shows which list of the
// command each of them lands in.
TEST(SqlDefinitionGrammar, CreateTable) {
  auto create = ParseAs<TKdbSqlCreateTableCommand>(
      u"CREATE TABLE t LEVEL 5 LANGUAGE 'de' (a INTEGER NOT NULL, b VARCHAR(20) DEFAULT 'x', "
      u"CONSTRAINT pk PRIMARY KEY (a), UNIQUE (b), CHECK (a > 0), "
      u"CONSTRAINT fk FOREIGN KEY (b) REFERENCES p (k) ON DELETE CASCADE ON UPDATE NO ACTION)");
  ASSERT_TRUE(create);
  EXPECT_EQ(create->TableName, "t");
  EXPECT_EQ(create->Level, 5);
  // The statement has no ENCRYPTION clause and no capacity, so these two are the constructor's
  // values.
  EXPECT_EQ(create->Encryption, 0);
  EXPECT_EQ(create->Capacity, 1000000);
  EXPECT_EQ(WideToAnsi(create->Language), "de");
  ASSERT_EQ(create->GetColumnCount(), 2);
  EXPECT_EQ(create->Columns[0]->Name, "a");
  EXPECT_EQ(create->Columns[0]->Nullable, 0);
  // Column b says nothing about NULL, and a column is nullable unless told otherwise.
  EXPECT_EQ(create->Columns[1]->Nullable, 1);
  EXPECT_EQ(create->Columns[1]->Length, 20);
  // PRIMARY KEY and UNIQUE share this list in the order written; only IsPrimary tells them apart.
  ASSERT_EQ(create->CandidateKeys.GetCount(), 2);
  auto* pk = static_cast<TKdbCandidateKeyDef*>(create->CandidateKeys.GetDef(0));
  EXPECT_EQ(pk->Name(), "pk");
  EXPECT_TRUE(pk->IsPrimary());
  EXPECT_FALSE(static_cast<TKdbCandidateKeyDef*>(create->CandidateKeys.GetDef(1))->IsPrimary());
  EXPECT_EQ(create->GetCheckCount(), 1);
  ASSERT_EQ(create->ForeignKeys.GetCount(), 1);
  auto* fk = static_cast<TKdbForeignKeyDef*>(create->ForeignKeys.GetDef(0));
  EXPECT_EQ(fk->ParentTable(), "p");
  EXPECT_EQ(fk->DeleteAction(), KdbFkCascade);
  // NO ACTION is stored as the rejecting action.
  EXPECT_EQ(fk->UpdateAction(), KdbFkReject);
  auto fast = ParseAs<TKdbSqlCreateTableCommand>(u"CREATE TABLE t ENCRYPTION Fast PASSWORD 'p' (a INTEGER)");
  // The method may also be written as a bare word instead of a quoted string.
  EXPECT_EQ(fast->Encryption, 3);
}

TEST(SqlDefinitionGrammar, AlterTable) {
  auto alter = ParseAs<TKdbSqlAlterTableCommand>(u"ALTER TABLE t ADD c INTEGER, DROP d, RENAME e TO f");
  ASSERT_TRUE(alter);
  EXPECT_EQ(alter->Level, 0);
  EXPECT_EQ(alter->Encryption, 1);
  // Names and definitions are parallel lists: entry 0 is the ADD without a name, entry 1 the DROP,
  // entry 2 the RENAME under its old name.
  EXPECT_EQ(alter->ColumnNames, (std::vector<std::string>{"", "d", "e"}));
  EXPECT_EQ(alter->GetChangeName(0), "c");
  EXPECT_EQ(alter->GetChangeName(1), "");
  EXPECT_EQ(alter->GetChangeName(2), "f");
  // Type 0 marks the placeholder of a rename, which carries the new name and no real column type.
  EXPECT_EQ(alter->GetChangeType(2), 0);
  auto dropAdd = ParseAs<TKdbSqlAlterTableCommand>(u"ALTER TABLE t DROP COLUMN c, ADD d INTEGER");
  EXPECT_EQ(dropAdd->ColumnNames, (std::vector<std::string>{"c", ""}));
  // The DROP still takes a slot, with a null definition, so that the index of the ADD behind it
  // stays the same in both lists.
  EXPECT_FALSE(dropAdd->ColumnChanges[0]);
  EXPECT_EQ(dropAdd->GetChangeName(1), "d");
  // Clauses may follow each other without commas. The constraint clauses go to their own lists and
  // add no entry to the column names.
  auto mixed = ParseAs<TKdbSqlAlterTableCommand>(
      u"ALTER TABLE t LEVEL 5 MODIFY COLUMN a SMALLINT DROP CONSTRAINT x ADD CONSTRAINT k UNIQUE (a) RENAME b TO c");
  EXPECT_EQ(mixed->Level, 5);
  EXPECT_EQ(mixed->ColumnNames, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(mixed->DroppedConstraints, (std::vector<std::string>{"x"}));
  EXPECT_EQ(mixed->CandidateKeys.GetCount(), 1);
  // The ";" after an alteration ends the statement; the next one follows.
  TSqlParser parser;
  parser.Text = u"ALTER TABLE t ADD c INTEGER; SELECT * FROM t";
  EXPECT_TRUE(dynamic_cast<TKdbSqlAlterTableCommand*>(parser.ParseFirstStatement(nullptr).get()));
  auto next = parser.ParseNextStatement(nullptr);
  ASSERT_TRUE(next);
  // The text of the second statement starts after the ";" and holds nothing of the first.
  EXPECT_EQ(WideToAnsi(next->GetSqlText()), "SELECT * FROM t");
  // A null command marks the end of the text.
  EXPECT_FALSE(parser.ParseNextStatement(nullptr));
}

TEST(SqlDefinitionGrammar, IndexesAndDrops) {
  auto index = ParseAs<TKdbSqlCreateIndexCommand>(u"CREATE UNIQUE INDEX i ON t (a, b DESC)");
  EXPECT_EQ(index->IndexName, "i");
  EXPECT_EQ(index->TableName, "t");
  EXPECT_EQ(index->Unique, 1);
  EXPECT_EQ(index->GetIndexText(), "{a},-{b}");
  auto ft = ParseAs<TKdbSqlCreateFulltextIndexCommand>(u"CREATE FULLTEXTINDEX f ON t (a, b) DICTIONARY d CREATE UPDATE");
  EXPECT_EQ(ft->Columns, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ft->Dictionary, "d");
  EXPECT_EQ(ft->CreateDictionary, 1);
  EXPECT_EQ(ft->UpdateDictionary, 1);
  // The part behind the point is the index, and "*" is passed on as it stands for all indexes of
  // the table.
  auto all = ParseAs<TKdbSqlUpdateIndexCommand>(u"UPDATE INDEX orders.*");
  EXPECT_EQ(all->TableName, "orders");
  EXPECT_EQ(all->IndexName, "*");
  EXPECT_EQ(all->Fulltext, 0);
  EXPECT_EQ(ParseAs<TKdbSqlUpdateIndexCommand>(u"UPDATE FULLTEXTINDEX orders.ft")->Fulltext, 1);
  // Both spellings give the same command; nothing in it tells which of the two was written.
  for (const char16_t* text : {u"DROP FULLTEXTINDEX orders.ft", u"DROP INDEX orders.ft"}) {
    auto drop = ParseAs<TKdbSqlDropCommand>(text);
    EXPECT_EQ(drop->TableName, "orders");
    EXPECT_EQ(drop->IndexName, "ft");
    EXPECT_TRUE(drop->IsIndexDrop());
  }
  // Only the empty index name tells a table drop from an index drop.
  EXPECT_FALSE(ParseAs<TKdbSqlDropCommand>(u"DROP TABLE orders")->IsIndexDrop());
}

// The field record of the first column of CREATE TABLE Text.
TKdbFieldSpec FieldRecordOf(const std::u16string& Text) {
  auto create = ParseAs<TKdbSqlCreateTableCommand>(Text);
  // The comparison of whole records below needs a new record to start out as zeros, since unused
  // bytes are not written.
  TKdbFieldSpec record;
  create->GetColumnSpec(1, record);
  return record;
}

// A record written by hand: name at 2, flags at 43, default at 44, extra
// text at 300, type word at 556, size at 560.
TKdbFieldSpec HandSpec(const std::string& Name, uint8_t Flags, const std::string& Default, const std::string& Extra,
                       uint16_t Type, uint32_t Size) {
  // The offsets are plain numbers here and not the constants of TKdbFieldSpec, so that a changed
  // constant fails the test instead of moving both sides together.
  TKdbFieldSpec record;
  for (size_t i = 0; i < Name.size(); ++i) record.Bytes[2 + i] = uint8_t(Name[i]);
  record.Bytes[43] = Flags;
  for (size_t i = 0; i < Default.size(); ++i) record.Bytes[44 + i] = uint8_t(Default[i]);
  for (size_t i = 0; i < Extra.size(); ++i) record.Bytes[300 + i] = uint8_t(Extra[i]);
  record.Bytes[556] = uint8_t(Type);
  record.Bytes[557] = uint8_t(Type >> 8);
  for (size_t i = 0; i < 4; ++i) record.Bytes[560 + i] = uint8_t(Size >> (8 * i));
  return record;
}

TEST(SqlFieldSpec, BytesAsWrittenByHand) {
  // The cases cover each branch that fills the record differently. The same DEFAULT 0 gives "0" at
  // the standard level and "@0" at level 5, and AUTOINC without a display text gives "$1".
  struct Case {
    std::u16string Text;
    TKdbFieldSpec Expected;
  } cases[] = {
      {u"CREATE TABLE t (a INTEGER NOT NULL DEFAULT 0)", HandSpec("a", 0x00, "0", "", 16, 0)},
      {u"CREATE TABLE t LEVEL 5 (a INTEGER DEFAULT 0)", HandSpec("a", 0x20, "@0", "", 16, 0)},
      {u"CREATE TABLE t (b VARCHAR(20))", HandSpec("b", 0x20, "", "", 1, 20)},
      {u"CREATE TABLE t (n AUTOINC('[Name]-[Nr]', 7))", HandSpec("n", 0x00, "", "${Name}-${Nr}", 9, 7)},
      {u"CREATE TABLE t (n AUTOINC UNIQUE)", HandSpec("n", 0x20, "", "$1", 9, 1)},
      {u"CREATE TABLE t (d DECIMAL(2))", HandSpec("d", 0x20, "", "", 3, 2)},
      {u"CREATE TABLE t (e ENUM(Offen, Erledigt))", HandSpec("e", 0x20, "", "Offen,Erledigt", 8, 0)},
  };
  for (const Case& c : cases) {
    const TKdbFieldSpec record = FieldRecordOf(c.Text);
    // Compares all bytes, so a stray byte outside the expected fields fails too.
    EXPECT_EQ(record.Bytes, c.Expected.Bytes) << WideToAnsi(c.Text);
  }
  // The record's own readers agree with the offsets.
  const TKdbFieldSpec record = FieldRecordOf(u"CREATE TABLE t (b VARCHAR(20) DEFAULT 'x')");
  EXPECT_EQ(record.Name(), "b");
  EXPECT_EQ(record.Type(), 1);
  EXPECT_EQ(record.Length(), 20);
  EXPECT_EQ(record.Flags(), 0x20);
}

TEST(SqlFieldSpec, NamesAndTextsThatDoNotFitAreRefused) {
  // The name field runs from 2 to 42, as the flags follow at 43. That is 41 bytes: 40 characters
  // and the zero.
  const std::u16string name40(40, u'n'), name41(41, u'n');
  EXPECT_EQ(FieldRecordOf(u"CREATE TABLE t (" + name40 + u" INTEGER)").Name(), WideToAnsi(name40));
  // The default has only 254 characters, but its calculation text also has the two quotes: 256 in
  // all, one more than fits. The LINK target is taken without its quotes, so it needs 256
  // characters of its own to be refused.
  struct Case {
    std::u16string Text;
    int32_t Code;
  } cases[] = {
      {u"CREATE TABLE t (" + name41 + u" INTEGER)", KdbErrorInvalidIdentifier},
      {u"CREATE TABLE t (a VARCHAR(300) DEFAULT '" + std::u16string(254, u'x') + u"')", KdbErrorTextTooLong},
      {u"CREATE TABLE t (a LINK(\"" + std::u16string(256, u'x') + u"\"))", KdbErrorTextTooLong},
  };
  for (const Case& c : cases) {
    auto create = ParseAs<TKdbSqlCreateTableCommand>(c.Text);
    TKdbFieldSpec record;
    try {
      // Parsing accepts these texts; the refusal comes only when the record is written.
      create->GetColumnSpec(1, record);
      ADD_FAILURE() << "no error";
    } catch (const ESqlCommand& e) {
      EXPECT_EQ(e.ErrorCode, c.Code);
    }
  }
  // 255 characters fit exactly.
  EXPECT_EQ(FieldRecordOf(u"CREATE TABLE t (a LINK(\"" + std::u16string(255, u'x') + u"\"))").ExtraText().size(), 255u);
}

}  // namespace
