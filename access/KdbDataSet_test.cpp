/*
 * Checks the dataset component against tables that the fixture builds, comparing navigation,
 * record numbers, buffers, field definitions and error texts with fixed values. Tests that read
 * rows call MakeTable first, then Database, and then take a dataset from Opened, ready to read, or
 * from DataSet, to be configured and opened by the test. Some tests go below the component and use
 * engine cursors on the same relation, so that rows change without the dataset knowing. Expected
 * values are mostly record numbers, which match the order in which the rows were given until one
 * is deleted.
 */
#include "access/KdbDataSet.h"

#include <gtest/gtest.h>

#include <cstring>

#include "access/KdbCursorCalls.h"
#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbTableCalls.h"
#include "access/tests/support/DataSetFixture.h"
#include "foundation/ObjectList.h"
#include "platform/data/FieldDefs.h"
#include "sql/KdbStatement.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbDataFileFormat.h"
#include "storage/KdbRelation.h"

using KdbDataSet::DatabaseAt, KdbDataSet::DatabaseList, KdbDataSet::EKestrelDBError, KdbDataSet::IndexOfDatabaseName,
    KdbDataSet::TKdbDataType, KdbDataSet::TKdbDatabase, KdbDataSet::TKdbFieldDef, KdbDataSet::dtAutoInc,
    KdbDataSet::dtEnum, KdbDataSet::dtFloat, KdbDataSet::dtGuid, KdbDataSet::dtInteger, KdbDataSet::dtLink,
    KdbDataSet::dtString, KdbDataSet::dtTime, KdbDataSet::dtWideString;

namespace {

// Keeps the customer table and the byte layout of bookmarks in one place, so that the tests can
// state what they expect as names and record numbers.
class KdbDataSetTest : public DataSetTest {
protected:
  // "Kunde": Nr, Name; one row per name, Nr counting from 1.
  void MakeCustomers(const std::vector<std::string>& Names) {
    // The row at index 0 gets Nr 1, so {"Meier", "Adler"} becomes (1, Meier), (2, Adler). Nr
    // therefore equals the record number as long as no row is deleted.
    std::vector<TDataSetRow> rows;
    for (size_t i = 0; i < Names.size(); ++i) rows.push_back({{"Nr", std::to_string(i + 1)}, {"Name", Names[i]}});
    // The index on Name gives the tests a second order that differs from the record numbers: with
    // Meier, Adler and Schulz it runs through the records 2, 1, 3.
    MakeTable("Kunde", {{"Nr", ctLongInt, 0, Nullable}, {"Name", ctString, 20, Nullable}}, rows,
              {{false, "ByName", "Name"}});
    Database();
  }

  // Reads through the dataset's own navigation, so filter and index order show in the result. It
  // leaves the dataset at Eof; a caller that needs a position afterwards has to set it.
  static std::vector<std::string> Names(TTestDataSet& DataSet) {
    std::vector<std::string> names;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) names.push_back(DataSet.FieldByName("Name")->AsString());
    return names;
  }

  // A bookmark is the four bytes of the record number in the machine's byte order. memcpy writes
  // them without any demand on the alignment of the byte buffer.
  static TBookmark Mark(int32_t RecNo) {
    TBookmark mark(4);
    std::memcpy(mark.data(), &RecNo, 4);
    return mark;
  }
};

// Without a current record the number is -1, which keeps this state apart from the 0 of a record
// being inserted. Fields have to read as null here instead of raising an error.
TEST_F(KdbDataSetTest, AnEmptyViewIsAtBothEndsAndReadsEmpty) {
  MakeCustomers({});
  TTestDataSet& dataSet = Opened("Kunde");
  dataSet.First();
  EXPECT_TRUE(dataSet.Bof());
  EXPECT_TRUE(dataSet.Eof());
  EXPECT_EQ(dataSet.GetRecordNumber(), -1);
  for (int32_t i = 0; i < dataSet.FieldCount(); ++i) EXPECT_TRUE(dataSet.Fields().Fields(i)->IsNull()) << i;
  EXPECT_EQ(dataSet.RecordCount(), 0);
}

// With 1, 2 or 3 buffers the five rows do not fit and the buffers must scroll; with 7 they hold
// the whole view. The results must be the same either way.
TEST_F(KdbDataSetTest, WalksTheViewWithAnyNumberOfBuffers) {
  const std::vector<std::string> names = {"Meier", "Adler", "Schulz", "Zander", "Bauer"};
  MakeCustomers(names);
  for (int32_t buffers : {1, 2, 3, 7}) {
    SCOPED_TRACE(buffers);
    TTestDataSet& dataSet = Opened("Kunde");
    ShowRows(dataSet, buffers);
    EXPECT_EQ(Names(dataSet), names);
    EXPECT_EQ(dataSet.RecordCount(), 5);
    // Backward from the end, past the start and forward again.
    std::vector<int32_t> numbers;
    // Prior on record 1 sets Bof but leaves that record current. The loop thus ends on record 1
    // after collecting 5 to 1, and the Next after it lands on 2.
    for (dataSet.Last(); !dataSet.Bof(); dataSet.Prior()) numbers.push_back(dataSet.GetRecordNumber());
    EXPECT_EQ(numbers, (std::vector<int32_t>{5, 4, 3, 2, 1}));
    dataSet.Next();
    EXPECT_EQ(dataSet.GetRecordNumber(), 2);
    // Past the end and back: the record before the last.
    dataSet.Last();
    // Next on the last record sets Eof and stays on record 5, so Prior goes to 4. MoveBy(-2) then
    // reaches record 2, Adler, and returns the distance it really moved.
    dataSet.Next();
    EXPECT_TRUE(dataSet.Eof());
    dataSet.Prior();
    EXPECT_EQ(dataSet.GetRecordNumber(), 4);
    EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Zander");
    EXPECT_EQ(dataSet.MoveBy(-2), -2);
    EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Adler");
    dataSet.Close();
  }
}

TEST_F(KdbDataSetTest, MovesToRecordNumbersAndSequenceNumbers) {
  MakeCustomers({"Meier", "Adler", "Schulz", "Zander"});
  TTestDataSet& dataSet = Opened("Kunde");
  ShowRows(dataSet, 3);
  // With no index or filter set, the record number and the position in the view are the same, so
  // record 3 is also the third one.
  dataSet.SetRecordNumber(3);
  EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Schulz");
  EXPECT_EQ(dataSet.RecNo(), 3);
  dataSet.SetRecNo(2);
  EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Adler");
  EXPECT_EQ(dataSet.RecNo(), 2);
  try {
    // Four records exist, so 9 cannot be reached. The check looks for the phrase with the number
    // inside the message and lets other text stand around it.
    dataSet.SetRecordNumber(9);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(WideToUtf8(e.Message()).find("Positionieren auf Datensatz Nummer 9"), std::string::npos)
        << WideToUtf8(e.Message());
  }
}

TEST_F(KdbDataSetTest, AnInsertedRecordHasNumberZeroAndTheInsertedFlag) {
  MakeCustomers({"Meier", "Adler"});
  TTestDataSet& dataSet = Opened("Kunde");
  dataSet.Next();
  // The cursor is on record 2 when the insert begins. The new record reports number 0, both
  // through the dataset and through its buffer, and Cancel has to bring record 2 back.
  dataSet.Insert();
  EXPECT_EQ(dataSet.GetRecordNumber(), 0);
  EXPECT_EQ(dataSet.RecordNumberOf(dataSet.ActiveBuffer()), 0);
  EXPECT_EQ(dataSet.BookmarkFlagOf(dataSet.ActiveBuffer()), TBookmarkFlag::bfInserted);
  dataSet.Cancel();
  EXPECT_EQ(dataSet.GetRecordNumber(), 2);
}

TEST_F(KdbDataSetTest, BookmarksAreRecordNumbers) {
  MakeCustomers({"Meier", "Adler", "Schulz"});
  TTestDataSet& dataSet = Opened("Kunde");
  dataSet.Last();
  const TBookmark last = dataSet.GetBookmark();
  EXPECT_EQ(last, Mark(3));
  EXPECT_TRUE(dataSet.BookmarkValid(last));
  // With three rows, 4 lies past the end, 0 is no record number and an empty bookmark carries no
  // number. BookmarkValid has to answer false to these instead of raising an error.
  EXPECT_FALSE(dataSet.BookmarkValid(Mark(4)));
  EXPECT_FALSE(dataSet.BookmarkValid(Mark(0)));
  EXPECT_FALSE(dataSet.BookmarkValid({}));
  dataSet.First();
  dataSet.GotoBookmark(Mark(2));
  EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Adler");

  // A second dataset on the same table, ordered by name. It shows that bookmarks keep meaning
  // record numbers while their order depends on the dataset that compares them.
  TTestDataSet& byName = DataSet("Kunde");
  byName.SetIndexName("ByName");
  byName.Open();
  struct Case {
    TTestDataSet* DataSet;
    TBookmark First, Second;
    int32_t Expected;
  };
  // The sign follows the order of the view, not the numbers. By name the order is Adler (2), Meier
  // (1), Schulz (3), so byName puts mark 1 after mark 2 and returns 1. An empty bookmark comes
  // after a real one, and two empty ones are equal.
  const Case cases[] = {
      {&dataSet, Mark(1), Mark(3), -1}, {&dataSet, Mark(3), Mark(1), 1}, {&dataSet, Mark(2), Mark(2), 0},
      {&byName, Mark(1), Mark(2), 1},   {&byName, Mark(2), Mark(3), -1}, {&byName, Mark(3), Mark(1), 1},
      {&dataSet, {}, {}, 0},            {&dataSet, {}, Mark(1), 1},      {&dataSet, Mark(1), {}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.DataSet->CompareBookmarks(c.First, c.Second), c.Expected) << c.DataSet->IndexName();
  // Ordered by the index, the view walks by name.
  EXPECT_EQ(Names(byName), (std::vector<std::string>{"Adler", "Meier", "Schulz"}));
}

TEST_F(KdbDataSetTest, CurrentIndexNameFollowsFiltered) {
  MakeCustomers({"Meier"});
  TTestDataSet& dataSet = DataSet("Kunde");
  std::string name;
  // The qualified call runs the component's own method even if the test class overrides it. The
  // dataset is not opened here, so the filter flag alone makes the difference between the two
  // names.
  dataSet.KdbDataSet::TKdbDataSet::GetCurrentIndexName(name);
  EXPECT_EQ(name, "Nummer");
  dataSet.SetFiltered(true);
  dataSet.KdbDataSet::TKdbDataSet::GetCurrentIndexName(name);
  EXPECT_EQ(name, "Markierung");
}

TEST_F(KdbDataSetTest, VersionAndDatabaseName) {
  TTestDataSet& dataSet = DataSet("Kunde");
  EXPECT_EQ(dataSet.Version(), "5.0.17/7.0.7");
  struct Case {
    std::string Given, Stored;
  };
  // Exactly one trailing backslash is dropped: a name ending in two keeps one of them. A name
  // without a backslash and the empty name are stored as given.
  for (const Case& c : {Case{"x\\", "x"}, Case{"x\\\\", "x\\"}, Case{"x", "x"}, Case{"", ""}}) {
    dataSet.SetDatabaseName(c.Given);
    EXPECT_EQ(dataSet.DatabaseName(), c.Stored) << c.Given;
  }
}

TEST_F(KdbDataSetTest, FieldDefinitionsComeFromTheEngine) {
  // Made first because the link column of "Alles" refers to this table by name.
  MakeTable("Kunde", {{"Nr", ctLongInt}, {"Name", ctString, 20, Nullable}});
  // The third value of a column is the length for the string types, but comes back as the
  // precision for Betrag (2) and Zeit (3). The key list "$Name,$Ort" of Id comes back as
  // "Name;Ort".
  MakeTable("Alles", {{"Id", ctRecordId, 1, 0, "$Name,$Ort"},
                      {"Name", ctString, 30, Nullable},
                      {"Ort", ctWideString, 12, Nullable},
                      {"Betrag", ctFloat, 2, Nullable},
                      {"Zeit", ctTime, 3, Nullable},
                      {"Farbe", ctEnum, 0, Nullable, "rot,gelb,blau"},
                      {"Kunde", ctLink, 0, Nullable, "Kunde"},
                      {"Nr", ctLongInt},
                      {"Doppelt", ctLongInt, 0, Nullable | KdbColCalculated, "", "$Nr * 2"},
                      {"Schluessel", ctGuid, 0, Nullable}});
  Database();
  TTestDataSet& dataSet = Opened("Alles");
  struct Case {
    std::string Name;
    TKdbDataType Type;
    int32_t Size, Precision;
    std::string TypeText;
    TFieldAttributes Attributes;
  };
  // Columns made without Nullable are expected as required, here Id and Nr. Id and the calculated
  // column Doppelt are also read-only. For an enumeration the type text lists the values, for a
  // link it names the target table.
  const Case cases[] = {
      {"Id", dtAutoInc, 0, 0, "Name;Ort", faReadonly | faRequired},
      {"Name", dtString, 30, 0, "", 0},
      {"Ort", dtWideString, 12, 0, "", 0},
      {"Betrag", dtFloat, 0, 2, "", 0},
      {"Zeit", dtTime, 0, 3, "", 0},
      {"Farbe", dtEnum, 20, 0, "rot,gelb,blau", 0},
      {"Kunde", dtLink, 255, 0, "Kunde", 0},
      {"Nr", dtInteger, 0, 0, "", faRequired},
      {"Doppelt", dtInteger, 0, 0, "", faReadonly},
      {"Schluessel", dtGuid, 38, 0, "", 0},
  };
  // A wrong count ends the test here, since the loop below would otherwise ask for definitions
  // that do not exist.
  ASSERT_EQ(dataSet.FieldDefsKdb().Count(), int32_t(std::size(cases)));
  for (int32_t i = 0; i < int32_t(std::size(cases)); ++i) {
    const Case& c = cases[i];
    TKdbFieldDef& def = *dataSet.FieldDefsKdb().Items(i);
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(def.Name(), c.Name);
    EXPECT_EQ(def.DataTypeKdb(), c.Type);
    EXPECT_EQ(def.FieldNo(), i + 1);
    // A size of 0 in the table of cases means that the size is not checked, not that it has to be
    // 0.
    if (c.Size) {
      EXPECT_EQ(def.Size(), c.Size);
    }
    EXPECT_EQ(def.Precision(), c.Precision);
    EXPECT_EQ(def.TypeText(), c.TypeText);
    EXPECT_EQ(def.Attributes(), c.Attributes);
    EXPECT_EQ(def.InternalCalcField(), c.Name == "Doppelt");
  }
  // Item 8, counted from 0, is Doppelt. The check is for containment, so the engine may return the
  // expression with other text around it.
  EXPECT_EQ(dataSet.FieldDefsKdb().Items(8)->CalcExpression().find("$Nr * 2") != std::string::npos, true)
      << dataSet.FieldDefsKdb().Items(8)->CalcExpression();
  EXPECT_GT(dataSet.FieldDefsKdb().Items(1)->RecordWidth(), 30);
}

TEST_F(KdbDataSetTest, TheBufferHoldsRecordCalculatedFieldsAndTwentyFourBytes) {
  MakeCustomers({"Meier", "Adler"});
  // Covers no calculated field, one, and so many that the buffer grows past 65535 bytes: 9 * 8002
  // is 72018 before the record itself is added. A size or offset kept in 16 bits would fail in
  // that round.
  for (int32_t calculated : {0, 1, 9}) {
    SCOPED_TRACE(calculated);
    TTestDataSet& dataSet = DataSet("Kunde");
    // The columns of the table get their field objects before the dataset opens, so that the
    // calculated fields can stand beside them. The handler below relies on finding "Name" among
    // them.
    dataSet.FieldDefs().Update();
    for (int32_t i = 0; i < dataSet.FieldDefs().Count(); ++i) dataSet.FieldDefs().Items(i)->CreateField(&dataSet);
    for (int32_t i = 0; i < calculated; ++i) {
      // The dataset is passed as owner, so the test keeps no pointer to delete. A string field of
      // size 8000 takes 8002 bytes in the buffer, which is the factor in the size checks below.
      auto* field = new TStringField(&dataSet);
      field->SetFieldName("C" + std::to_string(i));
      field->SetSize(8000);
      field->SetFieldKind(fkCalculated);
      field->SetDataSet(&dataSet);
    }
    int32_t calls = 0;
    // The handler captures calls and calculated by reference, and these live for one round of the
    // loop. The dataset therefore has to be closed before the round ends.
    dataSet.OnCalcFields = [&](TDataSet* Sender) {
      ++calls;
      // Each field gets its own letter 7990 times and then the name, 7995 characters with "Meier".
      // Nearly full fields with different letters reveal a field that overlaps its neighbour.
      for (int32_t i = 0; i < calculated; ++i)
        Sender->FieldByName("C" + std::to_string(i))->SetAsString(std::string(7990, char('a' + i)) +
                                                                 Sender->FieldByName("Name")->AsString());
    };
    dataSet.Open();
    ShowRows(dataSet, 2);
    EXPECT_EQ(dataSet.RecordBufferSize(), int32_t(dataSet.GetRecordSize()) + calculated * 8002 + 24);
    EXPECT_EQ(dataSet.CalcFieldsSize(), calculated * 8002);
    if (calculated == 9) {
      EXPECT_GT(dataSet.RecordBufferSize(), 65535);
    }
    dataSet.First();
    for (int32_t i = 0; i < calculated; ++i)
      EXPECT_EQ(dataSet.FieldByName("C" + std::to_string(i))->AsString(), std::string(7990, char('a' + i)) + "Meier");
    dataSet.Next();
    EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Adler");
    EXPECT_EQ(dataSet.GetRecordNumber(), 2);
    EXPECT_EQ(dataSet.GetBookmark(), Mark(2));
    if (calculated > 0) {
      EXPECT_GT(calls, 0);
      // The last calculated field lies behind the other calculated ones. Cutting off the 7990
      // letters leaves the name, which must be that of the second record and not a value left over
      // from the first.
      EXPECT_EQ(dataSet.FieldByName("C" + std::to_string(calculated - 1))->AsString().substr(7990), "Adler");
    }
    dataSet.Close();
  }
}

TEST_F(KdbDataSetTest, ABareLocationMakesATemporaryDatabaseThatGoesWithTheDataSet) {
  MakeCustomers({"Meier"});
  // The checks count relative to this number, because MakeCustomers has already added databases to
  // the list.
  const int32_t before = DatabaseList().GetCount();
  TTestDataSet& first = DataSet("Kunde", Folder());
  TTestDataSet& second = DataSet("Kunde", Folder());
  first.Open();
  ASSERT_EQ(DatabaseList().GetCount(), before + 1);
  // A new database is appended, so the former count is its index. The pointer must not be used
  // after the second dataset closes, because the database is deleted then.
  TKdbDatabase* temporary = DatabaseAt(before);
  EXPECT_TRUE(temporary->Temporary());
  EXPECT_EQ(temporary->Location(), Folder());
  second.Open();
  EXPECT_EQ(DatabaseList().GetCount(), before + 1);
  EXPECT_EQ(second.FieldByName("Name")->AsString(), "Meier");
  // The second dataset is still registered, so the temporary database has to stay. Only when the
  // last dataset unregisters does it delete itself.
  first.Close();
  EXPECT_EQ(DatabaseList().GetCount(), before + 1);
  second.Close();
  EXPECT_EQ(DatabaseList().GetCount(), before);
  // A table that cannot be opened leaves no database behind.
  TTestDataSet& missing = DataSet("Fehlt", Folder());
  EXPECT_THROW(missing.Open(), EKestrelDBError);
  EXPECT_EQ(DatabaseList().GetCount(), before);
  // Reading definitions needs a database too, so this failing path has to clean up just as a
  // failing Open does.
  EXPECT_THROW(missing.FieldDefs().Update(), EKestrelDBError);
  EXPECT_EQ(DatabaseList().GetCount(), before);
  // Reading the definitions of a closed dataset lets it go as well.
  first.FieldDefs().SetUpdated(false);
  first.FieldDefs().Update();
  EXPECT_EQ(first.FieldDefs().Count(), 2);
  EXPECT_EQ(DatabaseList().GetCount(), before);
}

TEST_F(KdbDataSetTest, ADataSetNamingANamedDatabaseUsesIt) {
  MakeCustomers({"Meier"});
  // The dataset says "db" and the search below says "Db". Names are compared without regard to
  // case, so both must arrive at the same component.
  TTestDataSet& dataSet = Opened("Kunde", "db");
  EXPECT_EQ(dataSet.GetDatabase(), DatabaseAt(IndexOfDatabaseName("Db", nullptr)));
  EXPECT_GT(dataSet.SessionHandle(), 0);
  EXPECT_EQ(dataSet.DatabaseFolder(), Folder());
}

TEST_F(KdbDataSetTest, ARecordDeletedThroughAnotherCursorMarksItsBuffer) {
  MakeCustomers({"Meier", "Adler", "Schulz", "Zander"});
  TTestDataSet& dataSet = Opened("Kunde");
  ShowRows(dataSet, 4);
  dataSet.Last();
  // The four rows must be in buffers before the deletion, since the rest of the test looks at the
  // copies that are left in them.
  ASSERT_EQ(dataSet.BuffersFilled(), 4);
  // Another cursor deletes record 2; the engine moves the last record in.
  const TKdbResult other = KdbOpenCursor(dataSet.Relation(), "Other");
  ASSERT_GT(other, 0);
  ASSERT_EQ(KdbGotoRecordNumber(int16_t(other), 2), 2);
  ASSERT_EQ(KdbDelete(int16_t(other)), 0);
  KdbCloseCursor(int16_t(other));

  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < 4; ++i) numbers.push_back(dataSet.RecordNumberOf(dataSet.Buffer(i)));
  // Zander was record 4 and now fills the place of record 2, so the fourth buffer reports 2.
  // Adler's old copy reports 2 as well, and only the deleted mark tells the two apart.
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3, 2}));
  EXPECT_TRUE(dataSet.DeletedMarkOf(dataSet.Buffer(1)));
  EXPECT_FALSE(dataSet.DeletedMarkOf(dataSet.Buffer(3)));
  // The buffer of record 2 shows a record that is gone.
  dataSet.MoveBy(-2);
  // Two steps back from the fourth buffer is the old copy of Adler.
  ASSERT_EQ(dataSet.FieldByName("Name")->AsString(), "Adler");
  try {
    dataSet.Edit();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(WideToUtf8(e.Message()), "This record has been deleted");
  }
  // Delete has to refuse as well: number 2 now belongs to Zander, and deleting by number would
  // remove the wrong record.
  EXPECT_THROW(dataSet.Delete(), EDatabaseError);
  // The moved record is edited under its new number.
  dataSet.MoveBy(2);
  ASSERT_EQ(dataSet.FieldByName("Name")->AsString(), "Zander");
  EXPECT_EQ(dataSet.GetRecordNumber(), 2);
  dataSet.Edit();
  dataSet.FieldByName("Name")->SetAsString("Zoller");
  dataSet.Post();
  EXPECT_EQ(ColumnValues(dataSet, "Name"), (std::vector<std::string>{"Meier", "Zoller", "Schulz"}));
}

TEST_F(KdbDataSetTest, OnFilterRecordSkipsRecordsAndCountsTheRest) {
  MakeCustomers({"Meier", "Adler", "Schulz", "Arndt", "Bauer"});
  TTestDataSet& dataSet = Opened("Kunde");
  ShowRows(dataSet, 2);
  // Rejects names that begin with A, here Adler and Arndt, which are records 2 and 4. The handler
  // reads the candidate row through the dataset that is passed in.
  dataSet.SetOnFilterRecord([](TDataSet* Sender, bool& Accept) {
    Accept = Sender->FieldByName("Name")->AsString()[0] != 'A';
  });
  dataSet.SetFiltered(true);
  EXPECT_EQ(Names(dataSet), (std::vector<std::string>{"Meier", "Schulz", "Bauer"}));
  // Record numbers ignore the filter: 3 is Schulz, although that row is only the second one in the
  // filtered view.
  dataSet.SetRecordNumber(3);
  EXPECT_EQ(dataSet.RecordCount(), 3);
  // Counting leaves the cursor where it was.
  EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Schulz");
  dataSet.Next();
  EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Bauer");
  dataSet.SetFiltered(false);
  EXPECT_EQ(dataSet.RecordCount(), 5);
}

TEST_F(KdbDataSetTest, ChangingTheDatabaseNameReopensAnActiveDataSet) {
  MakeCustomers({"Meier"});
  Database("Zweite");
  TTestDataSet& dataSet = Opened("Kunde");
  TKdbDatabase* first = dataSet.GetDatabase();
  dataSet.SetDatabaseName("Zweite");
  EXPECT_TRUE(dataSet.Active());
  EXPECT_NE(dataSet.GetDatabase(), first);
  // The dataset must move from the old database's list to the new one's. If it stayed registered,
  // disconnecting the first database would close it.
  EXPECT_EQ(dataSet.GetDatabase()->DataSetCount(), 1);
  EXPECT_EQ(first->DataSetCount(), 0);
  EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Meier");
}

TEST_F(KdbDataSetTest, AssignCopiesTheComponentsSettings) {
  TTestDataSet& source = DataSet("Kunde", "Quelle");
  source.LinkInquiry = true;
  source.SetWordFilter(u"haus");
  source.SetFiltered(true);
  int32_t resolved = 0;
  // Counts its calls, so that the test can show below that the copied event really runs this
  // handler.
  source.OnResolveLink = [&](TObject*, int32_t, const std::u16string&, int32_t&, bool&) { ++resolved; };
  source.ForeignKeyDefs().Add()->SetName("FK");
  TTestDataSet& target = DataSet("Kunde", "Ziel");
  target.Assign(&source);
  EXPECT_EQ(target.DatabaseName(), "Quelle");
  EXPECT_TRUE(target.LinkInquiry);
  EXPECT_EQ(target.WordFilter(), u"haus");
  EXPECT_TRUE(target.Filtered());
  EXPECT_EQ(target.ForeignKeyDefs().Count(), 1);
  int32_t id = 0;
  bool cancel = true;
  // Calls the event directly on the target, without opening either dataset. The count of 1 shows
  // that Assign copied the handler along with the plain settings.
  target.OnResolveLink(&target, 1, u"x", id, cancel);
  EXPECT_EQ(resolved, 1);
}

TEST_F(KdbDataSetTest, SyncingTheCursorWritesTheEditedBuffer) {
  MakeCustomers({"Meier", "Adler"});
  TTestDataSet& dataSet = Opened("Kunde");
  ShowRows(dataSet, 2);
  dataSet.Last();
  dataSet.Edit();
  dataSet.FieldByName("Name")->SetAsString("Arndt");
  // Moves the engine's cursor to record 1 without telling the dataset, so that syncing has to
  // bring it back to record 2.
  KdbFirst(dataSet.Cursor());
  dataSet.SyncCursorToActiveRecord();
  EXPECT_EQ(KdbGetRecordNumber(dataSet.Cursor()), 2);
  std::string name;
  // Reads column 2, counted from 1, from the cursor's own record. "Arndt" appears there before any
  // Post, so syncing has carried over the unsaved edit as well as the position.
  KdbLocalCursor(dataSet.Cursor())->Accessor().GetFieldAsString(2, name);
  EXPECT_EQ(name, "Arndt");
  dataSet.Cancel();
}

TEST_F(KdbDataSetTest, RefreshShowsRecordsAddedThroughAnotherCursor) {
  MakeCustomers({"Meier"});
  TTestDataSet& dataSet = Opened("Kunde");
  const TKdbResult other = KdbOpenCursor(dataSet.Relation(), "Other");
  ASSERT_GT(other, 0);
  // No values are set before posting. Both columns are nullable, so the engine accepts the empty
  // row.
  ASSERT_EQ(KdbInsert(int16_t(other)), 0);
  ASSERT_EQ(KdbPostInsert(int16_t(other)), 0);
  KdbCloseCursor(int16_t(other));
  dataSet.Refresh();
  EXPECT_EQ(dataSet.RecordCount(), 2);
  dataSet.Last();
  EXPECT_EQ(dataSet.GetRecordNumber(), 2);
}

// A value of a statement's result that fails stops the move onto its row:
// the dataset raises its error where it fetches the row, and shows no
// empty or shorter view.
TEST_F(KdbDataSetTest, ADatasetOverAStatementRaisesTheErrorOfAFailingValue) {
  MakeCustomers({"Meier", "Adler", "Schulz", "Zander"});
  // The statement runs in the session of the component's database.
  const int16_t sessionHandle = Opened("Kunde").SessionHandle();
  TKdbLocalSession& session = Local(sessionHandle);
  TKdbStatement statement(&session);
  // Returns the handle of the result, or 0 as soon as one step fails. Unprepare gives up the
  // previous statement first, so a dataset over the earlier result is closed before the next run.
  auto run = [&](const std::u16string& Text) {
    statement.Unprepare();
    if (statement.SetSqlText(Text) < 0 || statement.Prepare() < 0 || statement.Execute() < 0) return int16_t(0);
    return statement.GetResultSet();
  };
  // The dataset opens a statement's result like a table, under the name of its relation.
  auto name = [&](int16_t Handle) { return session.GetRelation(Handle)->Name(); };

  // The first row already fails, so the error comes out of Open and not out of a later move.
  const int16_t divided = run(u"SELECT 1 / 0 FROM Kunde");
  ASSERT_GT(divided, 0);
  TTestDataSet& first = DataSet(name(divided));
  EXPECT_NE(Raised([&] { first.Open(); }).find("Division durch 0"), std::string::npos);
  first.Close();

  // The third product leaves the integers.
  const int16_t product = run(u"SELECT Nr, Nr * 3074457345618258603 FROM Kunde");
  ASSERT_GT(product, 0);
  const std::string outOfRange = AnsiToUtf8(FormatEngineMessage(KdbErrorOutOfRange, ""));
  TTestDataSet& third = Opened(name(product));
  std::vector<int32_t> seen;
  const std::string raised = Raised([&] {
    for (third.First(); !third.Eof(); third.Next()) seen.push_back(third.FieldByName("Nr")->AsInteger());
  });
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2}));
  EXPECT_NE(raised.find(outOfRange), std::string::npos) << raised;
  third.Close();

  // The same rows again through a bare engine cursor: a failed move is reported by its own return
  // code and the reason is kept in the session.
  const TKdbResult cursor =
      KdbOpenCursor(TKdbRelationHandle(KdbFindTable(sessionHandle, AnsiToWide(name(product)).c_str())), "Moves");
  ASSERT_GT(cursor, 0);
  EXPECT_GT(KdbFirst(TKdbCursorHandle(cursor)), 0);
  EXPECT_EQ(KdbMoveBy(TKdbCursorHandle(cursor), 1), 0);
  EXPECT_EQ(KdbMoveBy(TKdbCursorHandle(cursor), 1), KdbCursorMoveFailed);
  EXPECT_EQ(session.Services().ErrorCode(), -KdbErrorOutOfRange);
  // Row 4 overflows too, so jumping straight to the end has to fail like the step onto row 3.
  EXPECT_EQ(KdbLast(TKdbCursorHandle(cursor)), KdbCursorMoveFailed);
  KdbCloseCursor(TKdbCursorHandle(cursor));
  statement.Unprepare();
}

}  // namespace
