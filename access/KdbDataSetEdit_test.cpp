/*
 * Drives the dataset component's editing calls against real engine tables and checks the resulting
 * rows, the dataset's state, its current record and the texts of raised errors. Tests build a
 * small table through the fixture, open a dataset on it, and then insert, edit, post, cancel or
 * delete as an application would. A unique key on Nr is the usual way to make the engine refuse a
 * record, so a duplicate Nr reaches the error paths of adding and posting. The relation tests add
 * a linked table and count the rows of the relation table to see when links are written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/KdbDataSet.h"
#include "access/KdbCursorCalls.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbTableCalls.h"
#include "access/tests/support/DataSetFixture.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbDataFileFormat.h"

using KdbDataSet::EKestrelDBError, KdbDataSet::TKdbDataSet;

namespace {

// Shared by the plain editing tests and, as a base, by the relation tests. The customer table it
// builds has a predictable layout, so a test can tell a record by its Nr or by its record number.
class KdbDataSetEditTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    Database();
  }

  // Table: Nr (unique), Name; one row per name, Nr counting from 1.
  void MakeCustomers(const std::vector<std::string>& Names, const std::string& Table = "Kunde") {
    std::vector<TDataSetRow> rows;
    // Nr is the index plus one, so three names give Nr 1, 2 and 3, matching the record numbers of
    // a fresh table. Tests rely on this when they pick a taken Nr such as 1 or a free one such as
    // 3.
    for (size_t i = 0; i < Names.size(); ++i) rows.push_back({{"Nr", std::to_string(i + 1)}, {"Name", Names[i]}});
    MakeTable(Table, {{"Nr", ctLongInt, 0, Nullable}, {"Name", ctString, 20, Nullable}}, rows,
              {{false, "NrKey", "Nr"}});
  }

  // The component is named Kunden while its table is Kunde. Post errors format the component's
  // name into their text, so the differing names show which of the two a message carries.
  TTestDataSet& Customers(const std::string& Table = "Kunde") {
    TTestDataSet& dataSet = Opened(Table);
    dataSet.SetName("Kunden");
    return dataSet;
  }

};

// Both calls start from the first record to show that the position does not matter:
// InternalAddRecord inserts and posts on the engine cursor without placing the record before the
// current one. InsertRecord therefore lands in fourth place, not in first.
TEST_F(KdbDataSetEditTest, InsertRecordAndAppendRecordAddAtTheEnd) {
  MakeCustomers({"Meier", "Adler", "Schulz"});
  TTestDataSet& dataSet = Customers();
  dataSet.First();
  dataSet.InsertRecord({TVariant(7), TVariant(std::string("Neu"))});
  dataSet.First();
  dataSet.AppendRecord({TVariant(8), TVariant(std::string("Letzt"))});
  EXPECT_EQ(ColumnValues(dataSet, "Name"), (std::vector<std::string>{"Meier", "Adler", "Schulz", "Neu", "Letzt"}));
  EXPECT_EQ(ColumnValues(dataSet, "Nr"), (std::vector<std::string>{"1", "2", "3", "7", "8"}));
  EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(dataSet.RecordCount(), 5);
}

// Nr 1 is taken, so KdbPostInsert fails after KdbInsert has already put the cursor into insert
// state. InternalAddRecord must call KdbCancelInsert before the error leaves it; the dataset
// itself is browsing and would have no Cancel to do so later.
TEST_F(KdbDataSetEditTest, ARefusedAddLeavesTheEngineBrowsing) {
  MakeCustomers({"Meier", "Adler"});
  TTestDataSet& dataSet = Customers();
  EXPECT_NE(Raised([&] { dataSet.AppendRecord({TVariant(1), TVariant(std::string("Doppelt"))}); })
                .find("Datensatz anfügen"),
            std::string::npos);
  EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
  // The cursor is no longer inserting: the next changes go through.
  dataSet.AppendRecord({TVariant(3), TVariant(std::string("Schulz"))});
  dataSet.First();
  dataSet.Edit();
  dataSet.FieldByName("Name")->SetAsString("Mayer");
  dataSet.Post();
  EXPECT_EQ(ColumnValues(dataSet, "Name"), (std::vector<std::string>{"Mayer", "Adler", "Schulz"}));
}

TEST_F(KdbDataSetEditTest, InsertAppendEditAndPost) {
  MakeCustomers({"Meier", "Adler"});
  TTestDataSet& dataSet = Customers();
  dataSet.Append();
  dataSet.FieldByName("Nr")->SetAsInteger(3);
  dataSet.FieldByName("Name")->SetAsString("Schulz");
  dataSet.Post();
  EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Schulz");
  EXPECT_EQ(dataSet.GetRecordNumber(), 3);
  dataSet.First();
  dataSet.Edit();
  dataSet.FieldByName("Name")->SetAsString("Mayer");
  dataSet.Post();
  EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Mayer");
  // A copy of the current record, posted as a new one.
  dataSet.Next();
  // Next has moved from record 1 to record 2, and that number becomes FCopySource, which makes
  // InternalInsert go there and call KdbInsertCopy instead of KdbInsert. Modified is set at once,
  // although no field has been assigned yet.
  dataSet.AppendCopy();
  EXPECT_TRUE(dataSet.Modified());
  EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Adler");
  // Record 2 keeps its Nr, and the unique key takes no value twice, so the copy needs a free one
  // before it can be posted.
  dataSet.FieldByName("Nr")->SetAsInteger(4);
  dataSet.Post();
  EXPECT_EQ(ColumnValues(dataSet, "Name"), (std::vector<std::string>{"Mayer", "Adler", "Schulz", "Adler"}));
}

TEST_F(KdbDataSetEditTest, DeletingTheLastRecordLeavesTheDataSetAtItsEnd) {
  struct Case {
    std::vector<std::string> Names;
    int32_t NumberAfter;
  };
  // With one row the delete empties the table and the record number becomes -1. With three rows
  // the dataset falls back to record 2, the new last one.
  for (const Case& c : {Case{{"Meier"}, -1}, Case{{"Meier", "Adler", "Schulz"}, 2}}) {
    const std::string table = "Kunde" + std::to_string(c.Names.size());
    SCOPED_TRACE(table);
    MakeCustomers(c.Names, table);
    TTestDataSet& dataSet = Customers(table);
    ShowRows(dataSet, 2);
    dataSet.Last();
    dataSet.Delete();
    EXPECT_EQ(dataSet.GetRecordNumber(), c.NumberAfter);
    dataSet.Next();
    EXPECT_TRUE(dataSet.Eof());
    EXPECT_EQ(dataSet.RecordCount(), int32_t(c.Names.size()) - 1);
  }
}

// Insert on record 2 makes InternalInsert remember 2 in FInsertBefore, and InternalCancel goes
// back there. Append leaves no such record, so the cancel falls through to KdbLast and ends on
// record 3, although the dataset stood on the first before.
TEST_F(KdbDataSetEditTest, CancellingANewRecordReturnsToTheRecordBefore) {
  MakeCustomers({"Meier", "Adler", "Schulz"});
  TTestDataSet& dataSet = Customers();
  dataSet.Next();
  dataSet.Insert();
  dataSet.FieldByName("Name")->SetAsString("Neu");
  dataSet.Cancel();
  EXPECT_EQ(dataSet.GetRecordNumber(), 2);
  EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Adler");
  dataSet.First();
  dataSet.Append();
  dataSet.Cancel();
  EXPECT_EQ(dataSet.GetRecordNumber(), 3);
  EXPECT_EQ(ColumnValues(dataSet, "Name"), (std::vector<std::string>{"Meier", "Adler", "Schulz"}));
}

TEST_F(KdbDataSetEditTest, AFailedPostKeepsTheStateAndTheBuffer) {
  MakeCustomers({"Meier", "Adler"});
  TTestDataSet& dataSet = Customers();
  // Nr 1 is taken: the unique key refuses both posts.
  dataSet.Append();
  dataSet.FieldByName("Nr")->SetAsInteger(1);
  dataSet.FieldByName("Name")->SetAsString("Doppelt");
  EXPECT_NE(Raised([&] { dataSet.Post(); }).find("Datensatz wird an Datenquelle Kunden angefügt"), std::string::npos);
  EXPECT_EQ(dataSet.State(), TDataSetState::dsInsert);
  EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Doppelt");
  // The dataset is still inserting the same record, so correcting the Nr is enough for a second
  // post; Name need not be entered again.
  dataSet.FieldByName("Nr")->SetAsInteger(3);
  dataSet.Post();
  EXPECT_EQ(dataSet.GetRecordNumber(), 3);

  dataSet.SetRecordNumber(2);
  dataSet.Edit();
  dataSet.FieldByName("Nr")->SetAsInteger(1);
  // Posting an edit takes the other branch of InternalPost, hence a different message from the
  // refused insert above.
  EXPECT_NE(Raised([&] { dataSet.Post(); }).find("Schreiben des Datensatzes in Datenmenge Kunden"), std::string::npos);
  EXPECT_EQ(dataSet.State(), TDataSetState::dsEdit);
  EXPECT_EQ(dataSet.FieldByName("Nr")->AsInteger(), 1);
  dataSet.Cancel();
  EXPECT_EQ(dataSet.FieldByName("Nr")->AsInteger(), 2);
  EXPECT_EQ(ColumnValues(dataSet, "Nr"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(KdbDataSetEditTest, AnEditLocksTheRecordAgainstAnotherSession) {
  MakeCustomers({"Meier", "Adler"});
  // A locking timeout of 0 lets the second session fail on the held lock instead of waiting for
  // it.
  Database("Zweite").SetLockingTimeout(0);
  TTestDataSet& first = Customers();
  TTestDataSet& second = Opened("Kunde", "Zweite");
  first.Edit();
  try {
    second.Edit();
    FAIL() << "no lock error";
  } catch (const EKestrelDBError& e) {
    EXPECT_NE(WideToUtf8(e.Message()).find("Datensatz lesen"), std::string::npos) << WideToUtf8(e.Message());
    EXPECT_LT(e.ErrorCode, 0);
  }
  EXPECT_EQ(second.State(), TDataSetState::dsBrowse);
  // Deleting meets the same lock, but the error comes from KdbDelete and so carries the text of
  // InternalDelete.
  EXPECT_NE(Raised([&] { second.Delete(); }).find("Datensatz löschen"), std::string::npos);
  EXPECT_EQ(second.RecordCount(), 2);
  // Once the first session has let the table go, the second one edits.
  first.Cancel();
  first.GetDatabase()->Close();
  second.Edit();
  second.FieldByName("Name")->SetAsString("Mayer");
  second.Post();
  EXPECT_EQ(ColumnValues(second, "Name"), (std::vector<std::string>{"Mayer", "Adler"}));
}

// Three bytes leave a remainder of 1 when divided by 2, so WriteModifiedBlobs raises before
// KdbPostEdit is reached and the edit stays open for a corrected value. Four bytes pass the check.
TEST_F(KdbDataSetEditTest, AWideMemoWithAnOddByteCountIsNotPosted) {
  MakeTable("Notiz", {{"Nr", ctLongInt, 0, Nullable}, {"Text", ctWideMemo, 0, Nullable}}, {{{"Nr", "1"}}});
  TTestDataSet& dataSet = Opened("Notiz");
  TField* text = dataSet.FieldByName("Text");
  dataSet.Edit();
  {
    std::unique_ptr<TStream> stream = dataSet.CreateBlobStream(text, bmWrite);
    stream->WriteBuffer("abc", 3);
  }
  EXPECT_EQ(Raised([&] { dataSet.Post(); }), "Wide memo \"Text\" is invalid, must have even number of bytes.");
  EXPECT_EQ(dataSet.State(), TDataSetState::dsEdit);
  {
    std::unique_ptr<TStream> stream = dataSet.CreateBlobStream(text, bmWrite);
    // The length is given explicitly because the text holds zero bytes: 61 00 62 00 in hex is "ab"
    // in little-endian UTF-16.
    stream->WriteBuffer("a\0b\0", 4);
  }
  dataSet.Post();
  EXPECT_EQ(text->AsWideString(), u"ab");
}

TEST_F(KdbDataSetEditTest, FailuresRaiseTheirMessages) {
  MakeCustomers({"Meier", "Adler"});
  TTestDataSet& readOnly = DataSet("Kunde");
  readOnly.SetReadOnly(true);
  readOnly.Open();
  EXPECT_FALSE(readOnly.CanModify());
  EXPECT_EQ(Raised([&] { readOnly.Delete(); }), "Ein schreibgeschützte Datenmenge kann nicht geändert werden");

  TTestDataSet& dataSet = Customers();
  EXPECT_EQ(Raised([&] { dataSet.FieldByName("Name")->SetAsString("x"); }),
            "Kunden: Dataset not in edit or insert mode");
  dataSet.Close();
  EXPECT_NE(Raised([&] { dataSet.SetRecordNumber(1); }).find("closed dataset"), std::string::npos);
}

// The value lila is not in the enumeration rot,gelb, so PutFieldValue throws inside SetFieldData.
// Without a handler, or with daFail, the error passes on; daAbort replaces it with the abort
// exception; daRetry drops it without a second attempt. The buffer keeps gelb in each case.
TEST_F(KdbDataSetEditTest, AWriteFieldErrorAsksTheEvent) {
  MakeTable("Auto", {{"Nr", ctLongInt, 0, Nullable}, {"Farbe", ctEnum, 0, Nullable, "rot,gelb"}},
            {{{"Nr", "1"}, {"Farbe", "gelb"}}});
  TTestDataSet& dataSet = Opened("Auto");
  TField* colour = dataSet.FieldByName("Farbe");
  struct Case {
    bool Assigned;
    TDataAction Action;
    std::string Raised;
  };
  const std::string unknown = "'lila' ist kein gültiger Aufzählungswert für dieses Feld";
  const Case cases[] = {
      {false, TDataAction::daFail, unknown},
      {true, TDataAction::daFail, unknown},
      {true, TDataAction::daAbort, "Operation aborted"},
      {true, TDataAction::daRetry, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Action));
    int32_t asked = 0;
    dataSet.OnWriteFieldError = nullptr;
    if (c.Assigned)
      dataSet.OnWriteFieldError = [&](TKdbDataSet* Sender, TField* Field, Exception& E, TDataAction& Action) {
        ++asked;
        EXPECT_EQ(Sender, &dataSet);
        EXPECT_EQ(Field, colour);
        EXPECT_EQ(WideToUtf8(E.Message()), unknown);
        // The handler is given daFail as the preset, so one that leaves Action alone lets the
        // error through.
        EXPECT_EQ(Action, TDataAction::daFail);
        Action = c.Action;
      };
    dataSet.Edit();
    EXPECT_EQ(Raised([&] { colour->SetAsString("lila"); }), c.Raised);
    EXPECT_EQ(asked, c.Assigned ? 1 : 0);
    EXPECT_EQ(colour->AsString(), "gelb");
    dataSet.Cancel();
  }
}

// Kunde with the relation Kontakte to Person, Nr unique.
class KdbDataSetRelationTest : public KdbDataSetEditTest {
protected:
  // Kontakte links a Kunde record to Person records and is read and written as names joined by a
  // slash: "Meier/Schulz" stands for two links, stored as two rows in Kontakte.rel.
  void SetUp() override {
    KdbDataSetEditTest::SetUp();
    MakeTable("Person", {{"Id", ctRecordId, 1, 0, "$Name"}, {"Name", ctString, 20, Nullable}},
              {{{"Name", "Meier"}}, {{"Name", "Schulz"}}, {{"Name", "Adler"}}});
    MakeTable("Kunde",
              {{"Id", ctRecordId, 1}, {"Nr", ctLongInt, 0, Nullable}, {"Kontakte", ctRelation, 0, Nullable, "Person"}},
              {{{"Nr", "1"}}}, {{false, "NrKey", "Nr"}});
  }
};

TEST_F(KdbDataSetRelationTest, APostRefusedByAUniqueKeyLeavesTheRelationTable) {
  TTestDataSet& dataSet = Opened("Kunde");
  dataSet.Edit();
  dataSet.FieldByName("Kontakte")->SetAsString("Meier/Schulz");
  dataSet.Post();
  EXPECT_EQ(dataSet.FieldByName("Kontakte")->AsString(), "Meier/Schulz");
  const int32_t pairs = TableRecordCount(dataSet, "Kontakte.rel");
  EXPECT_EQ(pairs, 2);

  // A new record whose post the key refuses writes no pairs, and the next
  // record, which may take its id, has no links.
  dataSet.Append();
  dataSet.FieldByName("Nr")->SetAsInteger(1);
  dataSet.FieldByName("Kontakte")->SetAsString("Adler");
  // InternalPost collects the links beforehand but calls WriteRelationLinks after KdbPostInsert
  // has succeeded. A refused insert thus leaves the pair count at 2.
  EXPECT_THROW(dataSet.Post(), EKestrelDBError);
  dataSet.Cancel();
  EXPECT_EQ(TableRecordCount(dataSet, "Kontakte.rel"), pairs);
  dataSet.Append();
  dataSet.FieldByName("Nr")->SetAsInteger(2);
  dataSet.Post();
  EXPECT_EQ(dataSet.FieldByName("Kontakte")->AsString(), "");

  // An edit the key refuses keeps the stored links.
  dataSet.First();
  dataSet.Edit();
  dataSet.FieldByName("Nr")->SetAsInteger(2);
  dataSet.FieldByName("Kontakte")->SetAsString("Adler");
  EXPECT_THROW(dataSet.Post(), EKestrelDBError);
  dataSet.Cancel();
  EXPECT_EQ(dataSet.FieldByName("Kontakte")->AsString(), "Meier/Schulz");
  EXPECT_EQ(TableRecordCount(dataSet, "Kontakte.rel"), pairs);
}

TEST_F(KdbDataSetRelationTest, AFailedLinkWriteIsRaisedOnceTheRecordIsStored) {
  TTestDataSet& dataSet = Opened("Kunde");
  dataSet.Edit();
  dataSet.FieldByName("Kontakte")->SetAsString("Meier/Schulz");
  dataSet.Post();
  dataSet.Edit();
  // Reading the field here makes the dataset hold the two existing links before the other cursor
  // deletes them; the failure below depends on that order.
  ASSERT_EQ(dataSet.FieldByName("Kontakte")->AsString(), "Meier/Schulz");
  // Another cursor removes the pairs the dataset has read, so changing
  // them fails.
  const TKdbResult pairs = KdbOpenCursor(int16_t(KdbFindTable(dataSet.SessionHandle(), u"Kontakte.rel")), "Pairs");
  ASSERT_GT(pairs, 0);
  while (KdbFirst(int16_t(pairs)) > 0) ASSERT_EQ(KdbDelete(int16_t(pairs)), 0);
  KdbCloseCursor(int16_t(pairs));
  dataSet.FieldByName("Nr")->SetAsInteger(5);
  dataSet.FieldByName("Kontakte")->SetAsString("Adler");
  const std::string raised = Raised([&] { dataSet.Post(); });
  EXPECT_NE(raised.find("Kontakte"), std::string::npos) << raised;
  // InternalPost keeps the link error in FRelationLinkError rather than throwing, so the inherited
  // Post finishes and the dataset browses. Post then rethrows it, and Nr 5 is stored in spite of
  // the exception.
  EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ColumnValues(dataSet, "Nr"), (std::vector<std::string>{"5"}));
  // The next post raises nothing of it.
  dataSet.Edit();
  dataSet.FieldByName("Nr")->SetAsInteger(6);
  dataSet.Post();
  EXPECT_EQ(ColumnValues(dataSet, "Nr"), (std::vector<std::string>{"6"}));
}

}  // namespace
