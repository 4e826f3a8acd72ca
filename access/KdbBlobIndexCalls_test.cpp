/*
 * Runs the Kdb calls for blobs, indexes and full-text search against real tables and compares
 * result codes, output buffers, cursor marks and the session's stored error. The fixtures build on
 * each other: the base opens a folder session, the derived ones add tables, rows and indexes
 * before a test body starts. Rows go in through the engine cursor behind a handle, while the calls
 * under test get the bare 16-bit handles. Search hits are read back as the cursor's marks, not
 * from the result. The last tests cover invalid handles and the forwarding of handles to a
 * recording remote session.
 */
#include "access/KdbBlobIndexCalls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/KdbRemoteSession.h"
#include "access/tests/support/AccessFixture.h"
#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/SessionList.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "platform/classlib/CodePages.h"

namespace {

class BlobIndexCallsTest : public AccessTest {
protected:
  void SetUp() override {
    AccessTest::SetUp();
    FSession = OpenFolderSession();
    // A fatal failure in SetUp keeps the test body from running, so no test works with an invalid
    // session number.
    ASSERT_GT(FSession, 0);
  }

  // A cursor on Relation and its engine object.
  int16_t OpenCursor(int16_t Relation, const char* Name = "C") {
    // The result is either a positive handle or a code that is not positive, so it is checked at
    // full width before it is narrowed to the handle type.
    const TKdbResult cursor = KdbOpenCursor(Relation, Name);
    EXPECT_GT(cursor, 0);
    return int16_t(cursor);
  }
  // The handle must belong to an open cursor of a local session, because the pointer is
  // dereferenced without a check.
  static TKdbCursor& Cursor(int16_t Handle) { return *KdbLocalCursor(Handle); }

  // Appends a record through the cursor: column i + 1 set to Values[i]
  // (as text; empty leaves it as it is).
  void AddRow(int16_t Cursor, const std::vector<std::string>& Values) {
    // The parameter hides the static method of the same name, hence the qualified call.
    TKdbCursor& cursor = BlobIndexCallsTest::Cursor(Cursor);
    ASSERT_EQ(cursor.NewRecord(), 0);
    // Engine columns count from 1. Skipping an empty text lets a row leave its RecordId column
    // alone: {"", "Der Garten"} sets column 2 only. The price is that AddRow cannot store an empty
    // string on purpose.
    for (size_t i = 0; i < Values.size(); ++i)
      if (!Values[i].empty()) cursor.Accessor().SetFieldAsString(int32_t(i) + 1, Values[i], false);
    // An ASSERT here leaves AddRow only; the calling test goes on and fails at its next check.
    ASSERT_EQ(cursor.PostInsert(), 0) << Message(FSession);
  }

  // The marks of a cursor in their order.
  static std::vector<int32_t> Marks(int16_t Cursor) {
    // Searches deliver their hits as marks, so the tests compare this list with the expected
    // record numbers.
    const TKdbBookmarkList& list = BlobIndexCallsTest::Cursor(Cursor).Marks();
    std::vector<int32_t> marks(size_t(list.Count()));
    if (!marks.empty()) list.CopyTo(marks.data());
    return marks;
  }

  // Opens a table of the session that AddTable made but left closed.
  int16_t OpenTable(const std::string& Name) {
    const int32_t table = Local(FSession).OpenTable(Name, u"", KdbOpenEverything, false, false, false);
    EXPECT_GT(table, 0) << Name << ": " << Message(FSession);
    // Combines session and table number into the handle the calls take. A failed open gives 0,
    // which the callers catch with ASSERT_GT.
    return table > 0 ? int16_t(KdbMakeRelationHandle(FSession, table)) : 0;
  }

  // The session keeps the last error as a negated KdbError constant, 0 when there is none; that is
  // why the tests compare with -KdbErrorUnknownName and the like.
  int32_t ErrorCode() { return Local(FSession).Services().ErrorCode(); }
  std::string ErrorArg() { return Local(FSession).Services().ErrorArg(); }

  int16_t FSession = 0;
};

// Reads up to the first zero byte, so the buffer must be terminated; the tests start with zeroed
// buffers or leave room for the terminator.
std::string Text(const char* Buffer) { return std::string(Buffer); }

// ---------------------------------------------------------------------------
// Blobs

TEST_F(BlobIndexCallsTest, BlobMemoAndWideMemoWrittenInAnInsertComeBackWhole) {
  const int16_t relation = AddTable(FSession, "Akte", 5,
                                    {{"Nr", ctLongInt}, {"Daten", ctBlob}, {"Notiz", ctMemo}, {"Breit", ctWideMemo}});
  ASSERT_GT(relation, 0);
  const int16_t cursor = OpenCursor(relation);
  // A Blob's bytes begin with its 2-byte header word.
  std::vector<uint8_t> blob(10000);
  // The product wraps at 256: i = 36 gives 255, i = 37 gives 262 - 256 = 6. Neighbouring bytes
  // differ, so a shifted or shortened read shows up.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i * 7 + 3);
  // Replaces the first two pattern bytes by the header word, low byte first: 34 12 is read back as
  // 0x1234.
  blob[0] = 0x34;
  blob[1] = 0x12;
  // The byte E4 lies outside ASCII and must come back as it is, without any conversion.
  const std::string memo = "Eine Notiz mit \xE4";
  // UTF-16 with the low byte first: W, the euro sign U+20AC and an exclamation mark. The zero
  // bytes inside show that the length counts and not a terminator.
  const std::vector<uint8_t> wide = {'W', 0, 0xAC, 0x20, '!', 0};
  // The column writes need a record being inserted or edited; they go into this new record and are
  // stored by PostInsert.
  ASSERT_EQ(Cursor(cursor).NewRecord(), 0);
  EXPECT_EQ(KdbWriteBlob(cursor, 2, blob.data(), int32_t(blob.size())), 0);
  EXPECT_EQ(KdbWriteBlob(cursor, 3, reinterpret_cast<const uint8_t*>(memo.data()), int32_t(memo.size())), 0);
  EXPECT_EQ(KdbWriteBlob(cursor, 4, wide.data(), int32_t(wide.size())), 0);
  ASSERT_EQ(Cursor(cursor).PostInsert(), 0) << Message(FSession);

  // A second cursor reads the posted record, so the bytes cannot come from the writing cursor's
  // own record buffer.
  const int16_t reader = OpenCursor(relation, "Leser");
  ASSERT_EQ(Cursor(reader).MoveFirst(), 1);
  struct Case {
    int16_t Column;
    std::vector<uint8_t> Data;
    // The header word for the Blob column; the memo columns have none and report 0.
    uint16_t TypeWord;
  } cases[] = {
      {2, std::vector<uint8_t>(blob.begin() + 2, blob.end()), 0x1234},
      {3, std::vector<uint8_t>(memo.begin(), memo.end()), 0},
      {4, wide, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Column);
    // Starts at a value no case expects, so the 0 of the memo columns must really have been
    // written by the call.
    uint16_t typeWord = 0xFFFF;
    // Opening returns the length of the data without the header: 9998 for the 10000 bytes written
    // to the Blob, the full length for both memos.
    ASSERT_EQ(KdbOpenBlob(reader, c.Column, -1, &typeWord), int32_t(c.Data.size()));
    EXPECT_EQ(typeWord, c.TypeWord);
    // One byte more room than the content: the content alone comes back.
    std::vector<uint8_t> read(c.Data.size() + 1, 0xEE);
    EXPECT_EQ(KdbReadBlob(reader, read.data(), int32_t(read.size())), int32_t(c.Data.size()));
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.end() - 1), c.Data);
    // The extra byte keeps its filler, which proves that the read stops at the end of the content
    // and not at the end of the buffer.
    EXPECT_EQ(read.back(), 0xEE);
  }
  uint16_t typeWord = 0;
  // The table has four columns counted from 1, so 5 is the first number past the end, and 0 and -1
  // lie before the start.
  for (const int16_t column : {int16_t(0), int16_t(5), int16_t(-1)})
    EXPECT_EQ(KdbOpenBlob(reader, column, -1, &typeWord), KdbCursorBadColumn) << column;
  // Column 1 exists but holds an integer, which gives a different code from a column number out of
  // range.
  EXPECT_EQ(KdbOpenBlob(reader, 1, -1, &typeWord), KdbCursorBlobFailed);
  // The reader stands on a record without editing it. Null with length 0 is a valid empty write
  // elsewhere, so only the missing edit state is refused here.
  EXPECT_EQ(KdbWriteBlob(reader, 3, nullptr, 0), KdbCursorNotEditing);
}

// Posts two records one after the other through a single cursor, so blob state left over from the
// empty write would spoil the second value or the first.
TEST_F(BlobIndexCallsTest, AnEmptyWriteThenAFullOneOnTheSameCursorBothStand) {
  const int16_t relation = AddTable(FSession, "Notizen", 5, {{"Nr", ctLongInt}, {"Notiz", ctMemo}});
  ASSERT_GT(relation, 0);
  const int16_t cursor = OpenCursor(relation);
  TKdbCursor& engine = Cursor(cursor);
  const std::string five = "Fuenf";
  ASSERT_EQ(engine.NewRecord(), 0);
  // Null together with length 0 stores an empty value and counts as success.
  EXPECT_EQ(KdbWriteBlob(cursor, 2, nullptr, 0), 0);
  // A length without bytes is refused before the value changes.
  EXPECT_EQ(KdbWriteBlob(cursor, 2, nullptr, 5), KdbCursorBlobFailed);
  ASSERT_EQ(engine.PostInsert(), 0);
  ASSERT_EQ(engine.NewRecord(), 0);
  EXPECT_EQ(KdbWriteBlob(cursor, 2, reinterpret_cast<const uint8_t*>(five.data()), 5), 0);
  ASSERT_EQ(engine.PostInsert(), 0);

  uint16_t typeWord = 0;
  ASSERT_EQ(engine.GotoRecNo(1), 1);
  // An empty memo opens with length 0, which is no error; failures are told by other codes.
  EXPECT_EQ(KdbOpenBlob(cursor, 2, -1, &typeWord), 0);
  ASSERT_EQ(engine.GotoRecNo(2), 2);
  ASSERT_EQ(KdbOpenBlob(cursor, 2, -1, &typeWord), 5);
  // Five bytes of content and one zero that no read touches, so Text finds its end.
  char read[6] = {};
  EXPECT_EQ(KdbReadBlob(cursor, reinterpret_cast<uint8_t*>(read), 5), 5);
  EXPECT_EQ(Text(read), five);
}

// ---------------------------------------------------------------------------
// Index calls

class IndexCallsTest : public BlobIndexCallsTest {
protected:
  void SetUp() override {
    BlobIndexCallsTest::SetUp();
    // The flag in front of an index tells the primary key from a merely unique one: Schluessel
    // over Nr is primary, Einmalig over Name is not.
    FRelation = AddTable(FSession, "Kunde", 5, {{"Nr", ctLongInt}, {"Name", ctString, 20}, {"Ort", ctString, 30}},
                         {{true, "Schluessel", "Nr"}, {false, "Einmalig", "Name"}});
    ASSERT_GT(FRelation, 0);
    FCursor = OpenCursor(FRelation);
    // The rows are out of key order on purpose: record 1 is Cora, 2 is Anna, 3 is Bert, so record
    // order and index order give different first records. Aachen occurs twice, which later makes a
    // unique index over Ort impossible.
    for (const auto& row : std::vector<std::vector<std::string>>{{"3", "Cora", "Bonn"}, {"1", "Anna", "Aachen"},
                                                                 {"2", "Bert", "Aachen"}})
      AddRow(FCursor, row);
    // Made after the rows exist, so the index is filled from stored records. The first 0 asks for
    // an index that is not unique, as two rows share Aachen.
    ASSERT_EQ(KdbCreateIndex(FRelation, "OrtIdx", "Ort", 0, 0, nullptr), 0) << Message(FSession);
  }

  std::string IndexNames() {
    char names[200] = {};
    // Passes one byte less than the buffer holds, which leaves the last zero as terminator.
    EXPECT_EQ(KdbGetIndexNames(FRelation, names, int16_t(sizeof names - 1)), 0);
    return names;
  }

  int16_t FRelation = 0;
  int16_t FCursor = 0;
};

TEST_F(IndexCallsTest, DefinitionsTellThePrimaryKeyAndUniqueIndexes) {
  // The names come in the order the indexes were made, parted by commas without blanks.
  EXPECT_EQ(IndexNames(), "Schluessel,Einmalig,OrtIdx");
  // The result itself carries the kind: 2 for the primary key, 1 for a unique index, 0 for a plain
  // one. So 0 means success here, and failure has its own code.
  struct Case {
    const char* Name;
    TKdbResult Result;
    const char* Text;
  } cases[] = {
      {"Schluessel", 2, "Nr"}, {"Einmalig", 1, "Name"}, {"ortidx", 0, "Ort"}, {"Nix", KdbCursorNoIndex, "alt"}};
  // The name ortidx finds OrtIdx, so letter case does not matter. For the unknown name the text
  // must still be alt, the value it had before the call.
  for (const Case& c : cases) {
    char text[64] = "alt";
    EXPECT_EQ(KdbGetIndexDefinition(FRelation, c.Name, text, 63, 1, 1), c.Result) << c.Name;
    EXPECT_EQ(Text(text), c.Text) << c.Name;
  }
  // The text is cut to the caller's length; an invalid handle empties it.
  char text[8] = "alt";
  // The length counts characters without the terminator: 2 turns Ort into Or plus a zero byte.
  EXPECT_EQ(KdbGetIndexDefinition(FRelation, "OrtIdx", text, 2, 1, 1), 0);
  EXPECT_EQ(Text(text), "Or");
  // Seven past the fixture's handle is a table number that is not open in this session. Unlike an
  // unknown index name, this failure changes the text buffer.
  EXPECT_EQ(KdbGetIndexDefinition(int16_t(FRelation + 7), "OrtIdx", text, 7, 1, 1), KdbErrInvalidRelation);
  EXPECT_EQ(Text(text), "");
}

TEST_F(IndexCallsTest, CreatingAndDroppingIndexesReportTheirOwnCodes) {
  // An unknown column, a name already taken and duplicate keys all give the same code, so a caller
  // can tell them apart only through the session's error.
  EXPECT_EQ(KdbCreateIndex(FRelation, "Falsch", "Unbekannt", 0, 0, nullptr), KdbErrBadIndexDefinition);
  EXPECT_EQ(KdbCreateIndex(FRelation, "OrtIdx", "Name", 0, 0, nullptr), KdbErrBadIndexDefinition);
  // A unique index over duplicate keys is not made.
  EXPECT_EQ(KdbCreateIndex(FRelation, "OrtEins", "Ort", 1, 0, nullptr), KdbErrBadIndexDefinition);
  // None of the three refused attempts may leave a partly made index in the list.
  EXPECT_EQ(IndexNames(), "Schluessel,Einmalig,OrtIdx");

  // An unknown name leaves no error behind.
  ASSERT_EQ(KdbCreateIndex(FRelation, "Falsch", "Unbekannt", 0, 0, nullptr), KdbErrBadIndexDefinition);
  // Makes sure an error is really pending; otherwise the check for 0 after the drop would prove
  // nothing.
  ASSERT_NE(ErrorCode(), 0);
  EXPECT_EQ(KdbDropIndex(FRelation, "Nix"), KdbCursorNoIndex);
  EXPECT_EQ(ErrorCode(), 0);
  // An index a cursor reads in is in use.
  ASSERT_EQ(KdbSetIndex(FCursor, "OrtIdx", 0), 0);
  EXPECT_EQ(KdbDropIndex(FRelation, "OrtIdx"), KdbErrCannotDropIndex);
  // The empty name puts the cursor back into record order. That releases the index, and the same
  // drop that was just refused goes through.
  ASSERT_EQ(KdbSetIndex(FCursor, "", 0), 0);
  EXPECT_EQ(KdbDropIndex(FRelation, "OrtIdx"), 0) << Message(FSession);
  EXPECT_EQ(IndexNames(), "Schluessel,Einmalig");
}

TEST_F(IndexCallsTest, TheIndexInfoRecordHoldsTheTreesValues) {
  TKdbIndexInfo info;
  // The filler makes sure that the call writes all 162 bytes, including the zeros behind the name.
  info.Bytes.fill(0xAA);
  ASSERT_EQ(KdbGetIndexInfo(FRelation, "Schluessel", &info), 0);
  // Numbers are stored low byte first. The name has the space up to 144, then come three 2-byte
  // values, 8 bytes of capacity and, at 158, the 4-byte page size, which ends at 162, the size of
  // the record.
  TBytes expected(TKdbIndexInfo::RecordSize, 0);
  Put(expected, 0, Hex("53 63 68 6C 75 65 73 73 65 6C"));  // "Schluessel"
  // Four bytes, the size of the key column Nr, a ctLongInt.
  Put(expected, 144, Hex("04 00"));                            // key length
  Put(expected, 146, Hex("AA 00"));                            // order: 170 of 340 entries
  Put(expected, 148, Hex("01 00"));                            // depth: one page
  Put(expected, 150, Hex("FF FF FF 7F 00 00 00 00"));          // capacity
  Put(expected, 158, Hex("00 10 00 00"));                      // page size 4096
  // Comparing hex text instead of raw bytes makes a failure show where the records differ.
  EXPECT_EQ(ToHex(info.Bytes.data(), info.Bytes.size()), ToHex(expected.data(), expected.size()));

  // An unknown name: 162 zero bytes.
  info.Bytes.fill(0xAA);
  // Unlike KdbGetIndexDefinition, this call reports success for an unknown name; a caller notices
  // it only by the empty record.
  EXPECT_EQ(KdbGetIndexInfo(FRelation, "Nix", &info), 0);
  EXPECT_EQ(ToHex(info.Bytes.data(), info.Bytes.size()), ToHex(TBytes(TKdbIndexInfo::RecordSize, 0).data(), 162));
}

// The cases run in sequence on one cursor, and their order matters: the two refused names at the
// end must leave the record order that the case before them has set.
TEST_F(IndexCallsTest, TheAccessOrderIsTheRecordNumberTheMarksOrAnIndex) {
  struct Case {
    const char* Name;
    // With 1 the names Markierung and Nummer select the mark list and the record order. With 0
    // Markierung is looked up as an index and refused.
    uint8_t Swap;
    TKdbResult Set;
    TKdbResult Current;
    const char* CurrentName;
  } cases[] = {
      {"OrtIdx", 0, 0, 2, "OrtIdx"},
      {"", 0, 0, KdbCurrentIndexRecordOrder, "Nummer"},
      {"Markierung", 1, 0, KdbCurrentIndexMarkList, "Markierung"},
      {"Nummer", 1, 0, KdbCurrentIndexRecordOrder, "Nummer"},
      {"Markierung", 0, KdbCursorBadOrder, KdbCurrentIndexRecordOrder, "Nummer"},
      {"Nix", 0, KdbCursorBadOrder, KdbCurrentIndexRecordOrder, "Nummer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(KdbSetIndex(FCursor, c.Name, c.Swap), c.Set);
    // OrtIdx, third in the list of names, is reported as 2. The record order and the mark list
    // have constants of their own.
    EXPECT_EQ(KdbGetCurrentIndex(FCursor), c.Current);
    char name[20] = {};
    EXPECT_EQ(KdbGetCurrentIndexName(FCursor, name, 19), 0);
    EXPECT_EQ(Text(name), c.CurrentName);
  }
  // The same unknown name gives KdbCursorNoIndex here but KdbCursorBadOrder from KdbSetIndex.
  EXPECT_EQ(KdbSetSortIndex(FCursor, "Nix"), KdbCursorNoIndex);
  EXPECT_EQ(KdbSetSortIndex(FCursor, "Einmalig"), 0);
  // The 1 only tells that a record was found; it is no record number. In the order of Name the
  // first is Anna, who was added second, so GetRecNo gives 2.
  ASSERT_EQ(Cursor(FCursor).MoveFirst(), 1);
  EXPECT_EQ(Cursor(FCursor).GetRecNo(), 2);
}

TEST_F(IndexCallsTest, RegeneratingWithoutANameRebuildsTheOpenRelationTablesToo) {
  const int16_t owner = AddTable(FSession, "Auftrag", 5,
                                 {{"Id", ctRecordId, 1}, {"Kunden", ctRelation, 0, 0, "Kunde"}, {"Wert", ctLongInt}});
  ASSERT_GT(owner, 0);
  // AddTable creates the relation table but leaves it closed. It has to be open, because the
  // rebuild takes in only open relation tables, as the test's name says.
  const int16_t links = OpenTable("Kunden.rel");
  ASSERT_GT(links, 0);
  const int16_t linkCursor = OpenCursor(links, "Verweise");
  // Two links from owner record 1, to customers 1 and 2. The relation table thus holds two
  // records, which sets its expected totals.
  AddRow(linkCursor, {"1", "1"});
  AddRow(linkCursor, {"1", "2"});
  const int16_t ownerCursor = OpenCursor(owner, "Auftraege");
  // The RecordId and the Relation column are left alone; only Wert is set. One owner record is
  // enough for a total of 2.
  AddRow(ownerCursor, {"", "", "10"});

  // The totals the rebuilds report: twice the record count of their table.
  static std::vector<int32_t> totals;
  // The vector is static so that the lambda can use it without a capture. It outlives the test, so
  // a repeated run in the same process must start by emptying it.
  totals.clear();
  const TKdbProgressCallback progress = [](int32_t Done, int32_t Total) {
    // The call with Done at 0 marks the start of a rebuild, so each index adds one total however
    // many progress calls follow.
    if (Done == 0) totals.push_back(Total);
    return int16_t(0);
  };
  // Null instead of a name means all indexes. With one owner record and two links the totals are 2
  // * 1 for Auftrag and 2 * 2 for each index of Kunden.rel.
  EXPECT_EQ(KdbRegenerateIndexes(owner, nullptr, progress), 0) << Message(FSession);
  EXPECT_EQ(totals, (std::vector<int32_t>{2, 4, 4})) << "Auftrag's index, then the two of Kunden.rel";
  totals.clear();
  // A given name rebuilds that index alone: three customers give a single total of 6.
  EXPECT_EQ(KdbRegenerateIndexes(FRelation, "OrtIdx", progress), 0);
  EXPECT_EQ(totals, (std::vector<int32_t>{6}));
  EXPECT_EQ(KdbRegenerateIndexes(FRelation, "Nix", progress), KdbCursorNoIndex);
}

// ---------------------------------------------------------------------------
// Full text

class FullTextCallsTest : public BlobIndexCallsTest {
protected:
  // A level-5 table Text with two full-text indexes over different columns
  // and the dictionary Dict.
  void MakeLevel5Tables() {
    const int16_t dictionary = AddTable(FSession, "Dict", 5, {{"Word", ctString, 30}, {"Id", ctRecordId, 1}});
    ASSERT_GT(dictionary, 0);
    ASSERT_EQ(KdbCreateIndex(dictionary, "Wort", "Word", 0, 0, nullptr), 0) << Message(FSession);
    FText = AddTable(FSession, "Text", 5, {{"Nr", ctLongInt}, {"Titel", ctString, 40}, {"Inhalt", ctString, 60}});
    ASSERT_GT(FText, 0);
    FCursor = OpenCursor(FText);
    // Haus stands in the title of record 1 but in the content of record 2, so the hit alone tells
    // which of the two indexes a search has used.
    AddRow(FCursor, {"1", "Haus", "Garten"});
    AddRow(FCursor, {"2", "Garten", "Haus am See"});
    AddRow(FCursor, {"3", "Boot", "Boot"});
    // Both indexes share the dictionary Dict and are built over rows that already exist. NachTitel
    // is made first, which decides what a search without an index name uses.
    ASSERT_EQ(KdbCreateFulltextIndex(FText, "NachTitel", "Titel", "Dict", nullptr), 0) << Message(FSession);
    ASSERT_EQ(KdbCreateFulltextIndex(FText, "NachInhalt", "Inhalt", "Dict", nullptr), 0) << Message(FSession);
  }

  int16_t FText = 0;
  int16_t FCursor = 0;
};

TEST_F(FullTextCallsTest, TheSearchUsesTheIndexItIsGiven) {
  MakeLevel5Tables();
  struct Case {
    const char* Index;
    std::vector<int32_t> Hits;
  } cases[] = {{"NachInhalt", {2}}, {"NachTitel", {1}}, {"", {1}}};
  for (const Case& c : cases) {
    // Success is 0 and not the number of hits. The lower-case haus finds Haus, so case is ignored.
    EXPECT_EQ(KdbFullTextSearch(FCursor, c.Index, u"haus", 1), 0) << c.Index;
    // A new search replaces the marks of the one before: after {2} the second case must give {1}
    // and not both.
    EXPECT_EQ(Marks(FCursor), c.Hits) << c.Index;
  }
  EXPECT_LT(KdbFullTextSearch(FCursor, "Nix", u"haus", 1), 0);
}

TEST_F(FullTextCallsTest, TheIndexRecordHoldsNameColumnsAndDictionary) {
  MakeLevel5Tables();
  EXPECT_EQ(KdbGetFulltextIndexCount(FText), 2);
  TKdbFulltextIndexInfo info;
  const std::string untouched = ToHex(TBytes(TKdbFulltextIndexInfo::RecordSize, 0xAA).data(), 1106);
  // Full-text indexes are numbered from 1, so with two of them 0, 3 and -1 are the nearest invalid
  // numbers. The record must stay untouched, whereas KdbGetIndexInfo zeroes its record for an
  // unknown name.
  for (const int16_t n : {int16_t(0), int16_t(3), int16_t(-1)}) {
    info.Bytes.fill(0xAA);
    EXPECT_EQ(KdbGetFulltextIndex(FText, n, &info), KdbCursorNoIndex) << n;
    EXPECT_EQ(ToHex(info.Bytes.data(), info.Bytes.size()), untouched) << n;
  }
  // Clears the filler first, since the expected record has zeros in the gaps between its texts.
  info.Bytes.fill(0);
  ASSERT_EQ(KdbGetFulltextIndex(FText, 2, &info), 0);
  // The offsets give the room of each text: 41 bytes for the name, 1065 - 41 = 1024 for the
  // columns and 1106 - 1065 = 41 for the dictionary.
  TBytes expected(TKdbFulltextIndexInfo::RecordSize, 0);
  Put(expected, 0, Hex("4E 61 63 68 49 6E 68 61 6C 74"));  // "NachInhalt"
  Put(expected, 41, Hex("49 6E 68 61 6C 74"));             // "Inhalt"
  Put(expected, 1065, Hex("44 69 63 74"));                 // "Dict"
  EXPECT_EQ(ToHex(info.Bytes.data(), info.Bytes.size()), ToHex(expected.data(), expected.size()));
}

TEST_F(FullTextCallsTest, AFullTextIndexThatCannotBeMadeGivesMinus18) {
  MakeLevel5Tables();
  // The causes in turn are a missing dictionary, a name already taken, an unknown column and a
  // table of level 3. All give one code.
  EXPECT_EQ(KdbCreateFulltextIndex(FText, "Ohne", "Titel", "Fehlt", nullptr), KdbErrBadIndexDefinition);
  EXPECT_EQ(KdbCreateFulltextIndex(FText, "NachTitel", "Titel", "Dict", nullptr), KdbErrBadIndexDefinition);
  EXPECT_EQ(KdbCreateFulltextIndex(FText, "Falsch", "Unbekannt", "Dict", nullptr), KdbErrBadIndexDefinition);
  const int16_t old = AddTable(FSession, "Alt", 3, {{"Nr", ctLongInt}, {"Titel", ctString, 40}});
  ASSERT_GT(old, 0);
  EXPECT_EQ(KdbCreateFulltextIndex(old, "NachTitel", "Titel", "Dict", nullptr), KdbErrBadIndexDefinition);
  // The session's error is what singles out the level as the cause.
  EXPECT_EQ(ErrorCode(), -KdbErrorNotSupported);
  EXPECT_EQ(KdbGetFulltextIndexCount(FText), 2);
}

// A level-3 table Doc whose Relation column Worte leads through Worte.rel
// to the keyword table Wort.
class KeywordIndexTest : public BlobIndexCallsTest {
protected:
  void SetUp() override {
    BlobIndexCallsTest::SetUp();
    FWords = AddTable(FSession, "Wort", 3, {{"Word", ctString, 30}, {"Anzahl", ctSmallInt}, {"Nr", ctRecordId, 1}});
    ASSERT_GT(FWords, 0);
    ASSERT_EQ(KdbCreateIndex(FWords, "WortIdx", "Word", 0, 0, nullptr), 0) << Message(FSession);
    // Marke has no RecordId column to serve as keyword table.
    ASSERT_GT(AddTable(FSession, "Marke", 3, {{"Word", ctString, 30}}), 0);
    // Worte and Etiketten are both Relation columns but lead to different tables, of which only
    // Wort has a RecordId. The search tests use the second as a counterexample.
    FDoc = AddTable(FSession, "Doc", 3,
                    {{"Nr", ctRecordId, 1},
                     {"Titel", ctString, 60},
                     {"Worte", ctRelation, 0, 0, "Wort"},
                     {"Etiketten", ctRelation, 0, 0, "Marke"}});
    ASSERT_GT(FDoc, 0);
    // Opened so that a search through Etiketten fails because of its keyword table and not because
    // of a closed relation table.
    ASSERT_GT(OpenTable("Etiketten.rel"), 0);
    FLinks = OpenTable("Worte.rel");
    ASSERT_GT(FLinks, 0);
    // One index for each side of a link: the Doc record and the Wort record.
    ASSERT_EQ(KdbCreateIndex(FLinks, "Rel1", "O-Doc", 0, 0, nullptr), 0) << Message(FSession);
    ASSERT_EQ(KdbCreateIndex(FLinks, "Rel2", "R-Wort", 0, 0, nullptr), 0) << Message(FSession);
    // Its relation table Marken.rel stays closed.
    FClosed = AddTable(FSession, "Doc2", 3,
                       {{"Nr", ctRecordId, 1}, {"Titel", ctString, 60}, {"Marken", ctRelation, 0, 0, "Wort"}});
    ASSERT_GT(FClosed, 0);
    FCursor = OpenCursor(FDoc);
    // Gives records 1 to 3 in this order; the expected hits and word counts of the tests rest on
    // these three titles.
    for (const char* title : {"Das Haus am See", "Der Garten", "Haus und Garten"}) AddRow(FCursor, {"", title});
  }

  // The definition over Titel; Worte leads to Wort.
  TKdbKeywordIndexSpec Definition(const std::u16string& Column = u"Worte", const std::u16string& Keywords = u"Wort",
                                  const std::u16string& Field = u"$Titel") {
    // The default arguments describe a definition that works. A failing case replaces a single
    // argument, so the code it expects belongs to that one fault.
    TKdbKeywordIndexSpec rec;
    rec.SetKeywordTable(Keywords);
    rec.SetRelationColumn(Column);
    // Columns are given as expressions: $Titel refers to a column, while a quoted text such as
    // 'Haus' compiles but names none.
    rec.SetColumns({Field});
    rec.SetWordChars(u"_0123456789");
    rec.SetOption(1, 1);
    return rec;
  }

  int16_t FWords = 0;
  int16_t FDoc = 0;
  int16_t FLinks = 0;
  int16_t FClosed = 0;
  int16_t FCursor = 0;
};

TEST_F(KeywordIndexTest, AKeywordIndexIsBuiltAndSearched) {
  // Opened while Wort is still empty, to see what the build does to a cursor that already exists
  // on the keyword table.
  const int16_t wordCursor = OpenCursor(FWords, "Woerter");
  TKdbKeywordIndexSpec rec = Definition();
  // The record is input and output: the build writes its counts into it, so it cannot be const.
  ASSERT_EQ(KdbCreateKeywordIndex(FDoc, &rec, nullptr), 0) << Message(FSession);
  EXPECT_EQ(rec.Count(0), 3);
  // The titles bring 4, then 2, then 1 new word, as Haus and Garten are already known in the
  // third.
  EXPECT_EQ(rec.Count(1), 7) << "Das, Haus, am, See, Der, Garten, und";
  // Here repeated words count again for each record: 4 + 2 + 3 = 9.
  EXPECT_EQ(rec.Count(2), 9) << "one relation a word and record";
  // The cursor opened on the empty table now stands on the first word without having been moved by
  // the test.
  EXPECT_EQ(Cursor(wordCursor).GetRecNo(), 1);

  // The comma requires both words: garten is in 2 and 3, haus in 1 and 3, which leaves 3. The plus
  // accepts either: see is in 1, der in 2, which gives both.
  struct Case {
    const char16_t* Text;
    TKdbResult Result;
    std::vector<int32_t> Hits;
  } cases[] = {
      {u"haus", 0, {1, 3}},
      {u"garten,haus", 0, {3}},
      {u"see+der", 0, {1, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KdbFullTextSearch(FCursor, "", c.Text, 1), c.Result) << WideToAnsi(c.Text);
    EXPECT_EQ(Marks(FCursor), c.Hits) << WideToAnsi(c.Text);
  }
}

TEST_F(KeywordIndexTest, AFaultySearchTextIsAnInvalidCondition) {
  TKdbKeywordIndexSpec rec = Definition();
  ASSERT_EQ(KdbCreateKeywordIndex(FDoc, &rec, nullptr), 0) << Message(FSession);
  // One text leaves its parenthesis open, the other has two words without an operator between
  // them.
  for (const char16_t* text : {u"(haus", u"haus garten"}) {
    SCOPED_TRACE(WideToAnsi(text));
    EXPECT_EQ(KdbFullTextSearch(FCursor, "", text, 1), KdbCursorBadCondition);
    EXPECT_EQ(ErrorCode(), -KdbErrorInvalidCondition);
    // The error carries the whole search text, not just the place where parsing stopped.
    EXPECT_EQ(ErrorArg(), WideToAnsi(text));
  }
}

TEST_F(KeywordIndexTest, AKeywordIndexNeedsItsTablesAndAColumnListOverTheTable) {
  struct Case {
    const char* Name;
    TKdbKeywordIndexSpec Rec;
    TKdbResult Result;
    // Only a positive value is compared with the session's error; 0 and -1 leave the message of
    // that case unchecked.
    int32_t Message;
    std::string Arg;
  } cases[] = {
      {"keyword table not open", Definition(u"Worte", u"Nix"), KdbErrInvalidRelation, 0, ""},
      {"no Relation column", Definition(u"Titel"), KdbCursorBadColumn, KdbErrorUnknownName, "Titel"},
      {"unknown column", Definition(u"Fehlt"), KdbCursorBadColumn, KdbErrorUnknownName, "Fehlt"},
      {"column list does not compile", Definition(u"Worte", u"Wort", u"$Unbekannt"), KdbCursorBadAssignments, -1,
       ""},
      {"no column of the table", Definition(u"Worte", u"Wort", u"'Haus'"), KdbCursorBadColumn, KdbErrorNotAColumn,
       "'Haus'"},
  };
  // Not const, because the call takes a record it may write to.
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Two successive cases expect the same KdbErrorUnknownName, so an error left from the case
    // before must not be able to satisfy the check.
    Local(FSession).Services().ClearError();
    EXPECT_EQ(KdbCreateKeywordIndex(FDoc, &c.Rec, nullptr), c.Result);
    if (c.Message > 0) {
      EXPECT_EQ(ErrorCode(), -c.Message);
      EXPECT_EQ(ErrorArg(), c.Arg);
    }
  }
  // The relation table not open.
  TKdbKeywordIndexSpec rec = Definition(u"Marken");
  // Marken is a proper Relation column, so the code is that of a relation which is not open, not
  // KdbCursorBadColumn. The error still names the column.
  EXPECT_EQ(KdbCreateKeywordIndex(FClosed, &rec, nullptr), KdbErrInvalidRelation);
  EXPECT_EQ(ErrorCode(), -KdbErrorUnknownName);
  EXPECT_EQ(ErrorArg(), "Marken");
}

// The block of a search over tables with Column at 0, the keyword table at
// 90 and Text at 602, written as UTF-16 bytes.
TKdbFullTextSearchBlock SearchBlock(const std::string& Column, const std::string& Text) {
  // Widens each character by a zero byte, which is right for ASCII only. It adds no terminator.
  const auto wide = [](const std::string& Ascii) {
    TBytes bytes;
    for (const char ch : Ascii) bytes.insert(bytes.end(), {uint8_t(ch), 0});
    return bytes;
  };
  // The zero fill ends the texts that are put in below.
  TBytes bytes(TKdbFullTextSearchBlock::RecordSize, 0);
  Put(bytes, 0, wide(Column));
  // The keyword table is Wort in every block, even where the column leads elsewhere, as Etiketten
  // does.
  Put(bytes, 90, Hex("57 00 6F 00 72 00 74 00 00 00 00 00"));  // "Wort", then an empty name
  Put(bytes, 602, wide(Text));
  TKdbFullTextSearchBlock block;
  std::copy(bytes.begin(), bytes.end(), block.Bytes.begin());
  return block;
}

TEST_F(KeywordIndexTest, TheSearchBlockNamesTheRelationColumnFirst) {
  TKdbKeywordIndexSpec rec = Definition();
  ASSERT_EQ(KdbCreateKeywordIndex(FDoc, &rec, nullptr), 0) << Message(FSession);
  const TKdbFullTextSearchBlock found = SearchBlock("Worte", "garten");
  EXPECT_EQ(KdbFullTextSearchTables(FCursor, &found, 0, nullptr), 0);
  // Garten occurs in the titles of records 2 and 3.
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{2, 3}));
  struct Case {
    const char* Column;
    TKdbResult Result;
  } cases[] = {{"", KdbCursorBadColumn}, {"Titel", KdbCursorBadColumn}, {"Wort", KdbCursorBadColumn}};
  // An empty name, a column that is no Relation and the name of the keyword table are refused
  // alike; the last shows that the block must name the column and not the table it leads to.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Column);
    const TKdbFullTextSearchBlock block = SearchBlock(c.Column, "garten");
    EXPECT_EQ(KdbFullTextSearchTables(FCursor, &block, 0, nullptr), c.Result);
    EXPECT_EQ(ErrorCode(), -KdbErrorUnknownName);
    EXPECT_EQ(ErrorArg(), c.Column);
  }
  const TKdbFullTextSearchBlock faulty = SearchBlock("Worte", "(garten");
  EXPECT_EQ(KdbFullTextSearchTables(FCursor, &faulty, 0, nullptr), KdbCursorBadCondition);
  // Etiketten leads to Marke, which has no RecordId column for the links to point at.
  const TKdbFullTextSearchBlock noIds = SearchBlock("Etiketten", "garten");
  EXPECT_EQ(KdbFullTextSearchTables(FCursor, &noIds, 0, nullptr), KdbErrNoRecordIdColumn);
  const int16_t closed = OpenCursor(FClosed, "Zu");
  const TKdbFullTextSearchBlock marks = SearchBlock("Marken", "garten");
  EXPECT_EQ(KdbFullTextSearchTables(closed, &marks, 0, nullptr), KdbErrInvalidRelation);
}

// ---------------------------------------------------------------------------
// Handles

TEST_F(BlobIndexCallsTest, InvalidHandlesGiveTheirFamilysCode) {
  const int16_t relation = AddTable(FSession, "Kunde", 5, {{"Nr", ctLongInt}, {"Name", ctString, 20}});
  ASSERT_GT(relation, 0);
  const int16_t cursor = OpenCursor(relation);
  // Closing makes a handle that was valid a moment ago, so the loop also covers stale handles.
  ASSERT_EQ(KdbCloseCursor(cursor), 0);
  char text[8] = {};
  uint8_t bytes[4] = {};
  uint16_t word = 0;
  TKdbIndexInfo indexInfo;
  TKdbFulltextIndexInfo fulltextInfo;
  TKdbKeywordIndexSpec keywordSpec;
  TKdbFullTextSearchBlock block;
  // 512 is 2 * 256 + 0, a handle with session number 2 and cursor number 0.
  for (const int16_t handle : {int16_t(0), int16_t(-1), cursor, int16_t(512)}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(KdbOpenBlob(handle, 1, -1, &word), KdbErrInvalidCursor);
    EXPECT_EQ(KdbReadBlob(handle, bytes, 4), KdbErrInvalidCursor);
    EXPECT_EQ(KdbWriteBlob(handle, 1, bytes, 4), KdbErrInvalidCursor);
    EXPECT_EQ(KdbSetIndex(handle, "", 0), KdbErrInvalidCursor);
    EXPECT_EQ(KdbSetSortIndex(handle, ""), KdbErrInvalidCursor);
    EXPECT_EQ(KdbGetCurrentIndex(handle), KdbErrInvalidCursor);
    EXPECT_EQ(KdbGetCurrentIndexName(handle, text, 7), KdbErrInvalidCursor);
    EXPECT_EQ(KdbFullTextSearch(handle, "", u"x", 1), KdbErrInvalidCursor);
    EXPECT_EQ(KdbFullTextSearchTables(handle, &block, 0, nullptr), KdbErrInvalidCursor);
  }
  // A relation of a free table number, of another session, and a handle
  // of a relation that is no stored table.
  const int16_t virtualTable =
      int16_t(KdbMakeRelationHandle(FSession, Local(FSession).OpenVirtualRelation(
                                                 "Sicht", *Local(FSession).GetRelation(KdbRelationTableNo(relation)))));
  // The virtual relation must have a table number of its own, or the checks below would fail for
  // the wrong reason.
  ASSERT_GT(KdbRelationTableNo(virtualTable), 0);
  // The session number sits above the low byte, so adding 256 keeps the table number and moves to
  // the next session, while adding 9 stays in the session.
  for (const int16_t handle : {int16_t(relation + 9), int16_t(relation + 256), int16_t(0)}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(KdbGetIndexNames(handle, text, 7), KdbErrInvalidRelation);
    EXPECT_EQ(KdbGetIndexDefinition(handle, "x", text, 7, 1, 1), KdbErrInvalidRelation);
    EXPECT_EQ(KdbGetIndexInfo(handle, "x", &indexInfo), KdbErrInvalidRelation);
  }
  // These calls work on a stored table, so they refuse the virtual relation with the same code as
  // a free table number.
  for (const int16_t handle : {int16_t(relation + 9), virtualTable}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(KdbCreateIndex(handle, "x", "Nr", 0, 0, nullptr), KdbErrInvalidRelation);
    EXPECT_EQ(KdbDropIndex(handle, "x"), KdbErrInvalidRelation);
    EXPECT_EQ(KdbRegenerateIndexes(handle, nullptr, nullptr), KdbErrInvalidRelation);
    EXPECT_EQ(KdbGetFulltextIndexCount(handle), KdbErrInvalidRelation);
    EXPECT_EQ(KdbGetFulltextIndex(handle, 1, &fulltextInfo), KdbErrInvalidRelation);
    EXPECT_EQ(KdbCreateFulltextIndex(handle, "x", "Nr", "D", nullptr), KdbErrInvalidRelation);
  }
  EXPECT_EQ(KdbCreateKeywordIndex(int16_t(relation + 9), &keywordSpec, nullptr), KdbErrInvalidRelation);
}

// A remote session that records the operations it is asked for.
class TBlobRecordingSession : public TKdbRemoteSession {
public:
  // Each override below notes its arguments as text and answers a fixed value, so a test can tell
  // both that the call arrived and that its answer came back.
  TBlobRecordingSession() : TKdbRemoteSession("db@server") {}
  bool IsOpen() override { return true; }
  TKdbResult OpenBlob(TKdbCursorHandle Cursor, int16_t Column, int32_t MaxLength, uint16_t* TypeWord) override {
    Calls.push_back("OpenBlob " + std::to_string(Cursor) + " " + std::to_string(Column) + " " +
                    std::to_string(MaxLength));
    *TypeWord = 7;
    return 1234;
  }
  TKdbResult GetIndexInfo(TKdbRelationHandle Relation, const char* Name, TKdbIndexInfo* Info) override {
    Calls.push_back("GetIndexInfo " + std::to_string(Relation) + " " + Name);
    // Fills the caller's record, to show that output goes straight through as well.
    Info->SetName("vom Server");
    return 0;
  }
  TKdbResult FullTextSearchTables(TKdbCursorHandle Cursor, const TKdbFullTextSearchBlock* Block, uint8_t Flag,
                                  TKdbProgressCallback) override {
    Calls.push_back("FullTextSearchTables " + std::to_string(Cursor) + " " + WideToAnsi(Block->Expression()) + " " +
                    std::to_string(Flag));
    return 5;
  }
  std::vector<std::string> Calls;
};

TEST_F(BlobIndexCallsTest, RemoteHandlesGoToTheirSessionUnchanged) {
  std::unique_ptr<TKdbSession> owned = std::make_unique<TBlobRecordingSession>();
  // The plain pointer is taken before the session is handed to the list, so the test can still
  // read Calls afterwards.
  auto* remote = static_cast<TBlobRecordingSession*>(owned.get());
  const int32_t number = SessionList().Add(owned);
  ASSERT_GT(number, 0);
  // The handle is session number * 256 plus the cursor number: session 2 would give 515. No cursor
  // 3 was ever opened, so only the session number can lead the call to its target.
  const int16_t cursor = int16_t(number * 256 + 3);
  const int16_t relation = int16_t(KdbMakeRelationHandle(number, 4));
  uint16_t word = 0;
  EXPECT_EQ(KdbOpenBlob(cursor, 2, -1, &word), 1234);
  EXPECT_EQ(word, 7);
  TKdbIndexInfo info;
  EXPECT_EQ(KdbGetIndexInfo(relation, "Idx", &info), 0);
  EXPECT_EQ(info.Name(), "vom Server");
  const TKdbFullTextSearchBlock block = SearchBlock("Worte", "haus");
  EXPECT_EQ(KdbFullTextSearchTables(cursor, &block, 1, nullptr), 5);
  // The noted numbers are the complete handles, session part included; cutting them down to 3 or 4
  // on the way would fail here.
  EXPECT_EQ(remote->Calls, (std::vector<std::string>{"OpenBlob " + std::to_string(cursor) + " 2 -1",
                                                     "GetIndexInfo " + std::to_string(relation) + " Idx",
                                                     "FullTextSearchTables " + std::to_string(cursor) + " haus 1"}));
  // The others answer what the remote session answers without a server.
  EXPECT_EQ(KdbGetCurrentIndex(cursor), KdbErrServerUnavailable);
  EXPECT_EQ(KdbGetFulltextIndexCount(relation), KdbErrServerUnavailable);
}

}  // namespace
