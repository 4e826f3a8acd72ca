#include "engine/KdbCursor.h"

#include <gtest/gtest.h>

#include "engine/KdbAdlModel.h"
#include "engine/KdbCursorTable.h"
#include "engine/tests/support/CursorFixture.h"
#include "engine/tests/support/TableChild.h"
#include "platform/os/Clock.h"

namespace {

// Rows A to H with Amount 1 to 8.
const std::vector<std::string> Letters = {"A", "B", "C", "D", "E", "F", "G", "H"};

// Edits the accessor's current record to Amount (and Name when given) and
// posts it through the cursor.
TKdbResult EditAndPost(TKdbCursor& Cursor, int32_t AmountColumn, int32_t Amount, int32_t NameColumn = 0,
                       const std::string& Name = "") {
  if (const TKdbResult modified = Cursor.ModifyRecord(); modified < 0) return modified;
  TKdbAccessor& accessor = Cursor.Accessor();
  accessor.GetRelation()->SetLongInt(accessor.GetRecordBuffer(), AmountColumn, Amount, false);
  if (NameColumn > 0) accessor.SetFieldAsString(NameColumn, Name, false);
  return Cursor.PostModify();
}

TEST_F(CursorTest, APostedRecordJoinsTheSearchMarksOnlyWhenItSatisfiesTheCondition) {
  AddRows(Letters);
  auto cursor = NewCursor();
  cursor->SetSearch(Condition(u"Amount > 5"), 0);
  for (int32_t hit : {6, 7, 8}) cursor->OwnMarks().Add(hit);

  ASSERT_EQ(cursor->NewRecord(), 0);
  cursor->Accessor().SetFieldAsString(Column("Name"), "I", false);
  FTable->SetLongInt(cursor->Accessor().GetRecordBuffer(), Column("Amount"), 1, false);
  ASSERT_EQ(cursor->PostInsert(), 0);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{6, 7, 8}));
  ASSERT_EQ(cursor->NewRecord(), 0);
  cursor->Accessor().SetFieldAsString(Column("Name"), "J", false);
  FTable->SetLongInt(cursor->Accessor().GetRecordBuffer(), Column("Amount"), 50, false);
  ASSERT_EQ(cursor->PostInsert(), 0);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{6, 7, 8, 10}));
  EXPECT_EQ(cursor->GetRecNo(), 10);

  // An edit that no longer satisfies it leaves the marks; one that does
  // comes in once.
  ASSERT_EQ(cursor->GotoRecNo(7), 7);
  ASSERT_EQ(EditAndPost(*cursor, Column("Amount"), 2), 0);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{6, 8, 10}));
  ASSERT_EQ(cursor->GotoRecNo(6), 6);
  ASSERT_EQ(EditAndPost(*cursor, Column("Amount"), 60), 0);
  ASSERT_EQ(cursor->GotoRecNo(1), 1);
  ASSERT_EQ(EditAndPost(*cursor, Column("Amount"), 70), 0);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{6, 8, 10, 1}));
}

TEST_F(CursorTest, UnderTheMarkFilterAnEditThatLeavesTheMarksMovesOnToTheNextMark) {
  AddRows(Letters);
  auto cursor = NewCursor();
  cursor->SetSearch(Condition(u"Amount > 5"), 0);
  for (int32_t hit : {6, 7, 8}) cursor->OwnMarks().Add(hit);
  cursor->Accessor().Marks().Add(2);
  ASSERT_EQ(cursor->SetMarkFilter(true), 0);
  // On twice keeps the accessor's own list.
  ASSERT_EQ(cursor->SetMarkFilter(true), 0);
  EXPECT_EQ(Entries(cursor->SavedMarks()), (std::vector<int32_t>{2}));
  ASSERT_EQ(cursor->GotoRecNo(7), 7);
  ASSERT_EQ(EditAndPost(*cursor, Column("Amount"), 3), 0);
  EXPECT_EQ(cursor->GetRecNo(), 8);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{6, 8}));
  ASSERT_EQ(EditAndPost(*cursor, Column("Amount"), 3), 0);
  EXPECT_EQ(cursor->GetRecNo(), 6);
  ASSERT_EQ(EditAndPost(*cursor, Column("Amount"), 3), 0);
  EXPECT_EQ(cursor->GetRecNo(), -1);

  ASSERT_EQ(cursor->SetMarkFilter(false), 0);
  EXPECT_EQ(cursor->SetMarkFilter(false), -15);
  EXPECT_EQ(Entries(cursor->Accessor().Marks()), (std::vector<int32_t>{2}));
  EXPECT_TRUE(Entries(cursor->Marks()).empty());
  EXPECT_EQ(cursor->Accessor().AccessMode(), KdbAccessRecordOrder);
}

TEST_F(CursorTest, APostOffTheAccessPathLandsOnTheNextThePriorTheFirstOrNoRecord) {
  AddRows(Letters);
  auto cursor = NewCursor();
  ASSERT_EQ(cursor->SetIndex("sys_Id", false), 0);
  TKdbAccessor& accessor = cursor->Accessor();
  struct Case {
    const char16_t* Lower;
    const char16_t* Upper;
    int32_t Edited;  // 0: a new record
    const char* Name;
    int32_t LandsOn;
  };
  // Name order after each case: the edited record goes behind H.
  const Case cases[] = {{u"B", u"D", 3, "Z3", 4},
                        {u"D", u"F", 6, "Z6", 5},
                        {u"G", u"G", 7, "Z7", -1},
                        {u"B", u"D", 0, "Y", 2},
                        {u"B", u"D", 2, "Ba", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(accessor.SetAccessPath(KdbAccessIndex, FTable->SysIdSlot()), 0);
    ASSERT_EQ(accessor.SetRangeText(FTable->SysIdSlot(), c.Lower, u',', c.Upper), 0);
    if (c.Edited > 0) {
      ASSERT_EQ(cursor->GotoRecNo(c.Edited), c.Edited);
      ASSERT_EQ(EditAndPost(*cursor, Column("Amount"), 0, Column("Name"), c.Name), 0);
    } else {
      ASSERT_EQ(cursor->NewRecord(), 0);
      ASSERT_EQ(accessor.SetFieldAsString(Column("Name"), c.Name, false), 0);
      ASSERT_EQ(cursor->PostInsert(), 0) << FSession->Services().GetErrorMessage();
    }
    EXPECT_EQ(cursor->GetRecNo(), c.LandsOn);
  }
  // A record that stays on the path stays current, its key renewed.
  ASSERT_EQ(cursor->MoveBy(1), 0);
  EXPECT_EQ(Name(accessor), "D");
}

// After a post in index order the cursor's position number is that of the
// record's new place on the path, counted when it is asked for.
TEST_F(CursorTest, APostedRecordsPositionNumberIsItsNewPlace) {
  AddRows(Letters);
  auto cursor = NewCursor();
  ASSERT_EQ(cursor->SetIndex("sys_Id", false), 0);
  TKdbAccessor& accessor = cursor->Accessor();
  ASSERT_EQ(cursor->GotoRecNo(3), 3);
  EXPECT_EQ(cursor->GetSequenceNo(), 3);
  // C becomes Ea: A B D E Ea F G H.
  ASSERT_EQ(EditAndPost(*cursor, Column("Amount"), 0, Column("Name"), "Ea"), 0);
  EXPECT_EQ(cursor->GetRecNo(), 3);
  EXPECT_EQ(cursor->GetSequenceNo(), 5);
  ASSERT_EQ(cursor->MoveNext(), 0);
  EXPECT_EQ(Name(accessor), "F");
  EXPECT_EQ(cursor->GetSequenceNo(), 6);
  // F keeps its place.
  ASSERT_EQ(EditAndPost(*cursor, Column("Amount"), 60), 0);
  EXPECT_EQ(cursor->GetSequenceNo(), 6);
  ASSERT_EQ(cursor->NewRecord(), 0);
  ASSERT_EQ(accessor.SetFieldAsString(Column("Name"), "Aa", false), 0);
  ASSERT_EQ(cursor->PostInsert(), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(cursor->GetSequenceNo(), 2);
  ASSERT_EQ(cursor->MoveLast(), 1);
  EXPECT_EQ(cursor->GetSequenceNo(), 9);
}

TEST_F(CursorTest, AViewRebuiltAfterAChangeKeepsTheChosenIndexAndRange) {
  AddRows({"E", "D", "C", "B", "A"});
  auto cursor = NewCursor();
  ASSERT_EQ(cursor->SetIndex("sys_Id", false), 0);
  ASSERT_EQ(cursor->Accessor().SetRangeText(FTable->SysIdSlot(), u"B", u',', u"D"), 0);
  ASSERT_EQ(AppendRow(*FTable, {6, "BB", 6}), 6);
  EXPECT_TRUE(cursor->ViewOutOfDate());
  ASSERT_EQ(cursor->MoveFirst(), 1);
  EXPECT_FALSE(cursor->ViewOutOfDate());
  EXPECT_EQ(Name(cursor->Accessor()), "B");
  ASSERT_EQ(cursor->MoveLast(), 1);
  EXPECT_EQ(Name(cursor->Accessor()), "D");
  EXPECT_EQ(cursor->GetRecordCount(), 4);
}

TEST_F(CursorTest, PostingOrCancellingWhatIsNotPendingIsRefused) {
  AddRows(Letters);
  auto cursor = NewCursor();
  EXPECT_EQ(cursor->PostInsert(), -57);
  EXPECT_EQ(cursor->CancelInsert(), -57);
  EXPECT_EQ(cursor->PostModify(), -57);
  ASSERT_EQ(cursor->MoveFirst(), 1);
  ASSERT_EQ(cursor->ModifyRecord(), 0);
  EXPECT_EQ(cursor->PostInsert(), -57);
  EXPECT_EQ(cursor->CancelModify(), 0);
  ASSERT_EQ(cursor->NewRecord(), 0);
  EXPECT_EQ(cursor->PostModify(), -57);
  EXPECT_EQ(cursor->CancelInsert(), 0);
  EXPECT_EQ(FTable->GetRecordCount(), 8);
}

TEST_F(CursorTest, ADeletionElsewhereRenumbersBothMarkListsAndTellsTheClient) {
  AddRows(Letters);
  auto cursor = NewCursor();
  auto other = NewCursor(1, "Other");
  std::vector<std::vector<int32_t>> calls;
  cursor->OnRecordMoved = [&](int32_t SessionNo, int32_t Handle, int32_t New, int32_t Old) {
    calls.push_back({SessionNo, Handle, New, Old});
  };
  for (int32_t hit : {3, 8}) cursor->OwnMarks().Add(hit);
  cursor->Accessor().Marks().Add(8);
  ASSERT_EQ(cursor->SetMarkFilter(true), 0);
  ASSERT_EQ(other->GotoRecNo(2), 2);
  ASSERT_EQ(other->DeleteRecord(), 0);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(Entries(cursor->SavedMarks()), (std::vector<int32_t>{2}));
  EXPECT_EQ(calls, (std::vector<std::vector<int32_t>>{{FSession->GetSessionNo(), 1, 2, 8}}));
  // Without the filter the cursor's own list follows the same way.
  ASSERT_EQ(cursor->SetMarkFilter(false), 0);
  ASSERT_EQ(other->GotoRecNo(3), 3);
  ASSERT_EQ(other->DeleteRecord(), 0);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{2}));
  EXPECT_EQ(Entries(cursor->Accessor().Marks()), (std::vector<int32_t>{2}));
}

TEST_F(CursorTest, AnEmptiedTableEmptiesBothMarkLists) {
  AddRows(Letters);
  auto cursor = NewCursor();
  cursor->OwnMarks().Add(3);
  cursor->Accessor().Marks().Add(4);
  ASSERT_EQ(cursor->SetMarkFilter(true), 0);
  ASSERT_EQ(FTable->EmptyTable(), 0);
  ASSERT_EQ(cursor->SetMarkFilter(false), 0);
  EXPECT_TRUE(Entries(cursor->Marks()).empty());
  EXPECT_TRUE(Entries(cursor->Accessor().Marks()).empty());
}

TEST_F(CursorTest, ALinkedRecordTakesTheMasterKeyAndLeavesTheModelAsItWas) {
  AddRows(Letters);
  ASSERT_TRUE(AddTable(*FSession, "Other", 2));
  ASSERT_EQ(AppendRow(*SessionTable(*FSession, 2), {1, "Eins", 11}), 1);
  ASSERT_EQ(AppendRow(*SessionTable(*FSession, 2), {5, "Fuenf", 55}), 2);
  auto detail = NewCursor(1, "Detail");
  const int32_t master = OpenCursor(*FSession, 2, "Master");
  ASSERT_GT(master, 0);
  ASSERT_EQ(GetCursor(master)->GotoRecNo(2), 2);

  // By the detail's Link column: the master's record id.
  ASSERT_EQ(detail->NewLinkedRecord(master), 0);
  int32_t ref = 0;
  FTable->GetLongInt(detail->Accessor().GetRecordBuffer(), Column("Ref"), ref);
  EXPECT_EQ(ref, 5);
  ASSERT_EQ(detail->CancelInsert(), 0);

  // By the cursor's link text, for this record only.
  detail->SetLinkText(u"$T[Amount]=$Other[Amount]");
  FSession->LinkModel().SetPrimaryTable(1);
  ASSERT_EQ(detail->NewLinkedRecord(master), 0);
  EXPECT_EQ(Amount(detail->Accessor()), 55);
  EXPECT_EQ(FSession->LinkModel().GetLinkItemCount(false), 0);
  EXPECT_EQ(FSession->LinkModel().PrimaryTable(), 1);
  detail->Accessor().SetFieldAsString(Column("Name"), "Neu", false);
  ASSERT_EQ(detail->PostInsert(), 0);
  EXPECT_EQ(FTable->GetRecordCount(), 9);
}

TEST_F(CursorTest, ANewRecordWithAKeyTakesTheKeysValues) {
  auto cursor = NewCursor();
  ASSERT_EQ(cursor->NewRecordWithKey(u"Hugo"), 0);
  EXPECT_EQ(Name(cursor->Accessor()), "Hugo");
  ASSERT_EQ(cursor->PostInsert(), 0);
  EXPECT_EQ(cursor->GetRecNo(), 1);
  EXPECT_EQ(Name(cursor->Accessor()), "Hugo");
}

// Records read ahead count only while the table keeps its lock and hears
// of no change: another program's change after the lock went is read, and
// so is this program's own, in record order and on an index alike, through
// the table and through a second name of it.  No move leaves a read lock
// behind.
TEST_F(CursorTest, RecordsReadAheadGiveWayToChangesOfOtherProgramsAndOfThisOne) {
  AddRows(Letters);
  const int32_t alias = FSession->OpenVirtualRelation("AliasOfT", *FTable);
  ASSERT_GT(alias, 1);
  auto other = NewCursor(1, "Other");
  // The lock the rows were written under goes, so the other program opens.
  ReleaseKeptLock(*FSession, *FTable);
  TChildProcess child([&](TChildProcess& Self) {
    return RunTableChild(Self, FLanguage.Core(), FSession->Location(), "T.dat",
                         [](TTableEnvironment&, std::unique_ptr<TKdbTable>& Table, const std::string& Command,
                            std::istringstream& Line) -> std::string {
                           if (Command != "modify") return "unknown " + Command;
                           int32_t recNo = 0, amount = 0;
                           Line >> recNo >> amount;
                           if (const TKdbResult locked = Table->BeginWrite(); locked < 0) return std::to_string(locked);
                           const TKdbResult modified = ModifyRow(*Table, recNo, {recNo, "C", amount});
                           Table->EndWrite();
                           Table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
                           return std::to_string(modified);
                         });
  });
  ASSERT_EQ(child.Receive(), "open");
  std::unique_ptr<TTestCursor> cursor;
  std::vector<uint8_t> record(size_t(FTable->GetRecordSize()));
  const auto amount = [&] {
    EXPECT_EQ(cursor->GetRecord(record), 0);
    int32_t value = 0;
    FTable->GetLongInt(record, Column("Amount"), value);
    return value;
  };
  // Passes 1 and 2 on the table, 3 and 4 on its alias.
  for (const int32_t pass : {1, 2, 3, 4}) {
    SCOPED_TRACE(pass);
    if (pass == 1 || pass == 3) cursor = NewCursor(int16_t(pass == 1 ? 1 : alias));
    ASSERT_EQ(cursor->SetIndex(pass % 2 == 1 ? "" : "sys_Id", false), 0);
    ASSERT_EQ(cursor->MoveFirst(), 1);
    EXPECT_EQ(amount(), 1);
    ASSERT_EQ(cursor->MoveNext(), 0);
    EXPECT_EQ(amount(), 2);
    // The kept lock goes; another program changes record 3.
    ReleaseKeptLock(*FSession, *FTable);
    child.Send("modify 3 " + std::to_string(30 * pass));
    ASSERT_EQ(child.Receive(), "0");
    ASSERT_EQ(cursor->MoveNext(), 0);
    EXPECT_EQ(cursor->GetRecNo(), 3);
    EXPECT_EQ(amount(), 30 * pass);
    // Record 4 is read (ahead), then changed through another cursor.
    ASSERT_EQ(cursor->MoveNext(), 0);
    EXPECT_EQ(amount(), pass == 1 ? 4 : 40 * (pass - 1));
    ASSERT_EQ(other->GotoRecNo(4), 4);
    ASSERT_EQ(EditAndPost(*other, Column("Amount"), 40 * pass), 0);
    EXPECT_EQ(amount(), 40 * pass);
    EXPECT_EQ(FTable->GetReadLockCount(), 0);
  }
  child.Send("exit");
  child.Wait();
}

// The record lock of an edit is what keeps other programs off the record
// until its post, also while the transaction holds the table's write lock:
// their record locks do not wait for the table lock.
TEST_F(CursorTest, AnEditsRecordLockIsSeenByAnotherProgramUntilThePost) {
  AddRows(Letters);
  ReleaseKeptLock(*FSession, *FTable);
  TChildProcess child([&](TChildProcess& Self) {
    return RunTableChild(Self, FLanguage.Core(), FSession->Location(), "T.dat",
                         [](TTableEnvironment&, std::unique_ptr<TKdbTable>& Table, const std::string& Command,
                            std::istringstream& Line) -> std::string {
                           if (Command != "probe") return "unknown " + Command;
                           int32_t recNo = 0;
                           Line >> recNo;
                           return std::to_string(Table->ProbeRecordLock(recNo));
                         });
  });
  ASSERT_EQ(child.Receive(), "open");
  auto cursor = NewCursor();
  ASSERT_EQ(FSession->StartTransaction(), 0);
  ASSERT_EQ(cursor->GotoRecNo(1), 1);
  ASSERT_EQ(EditAndPost(*cursor, Column("Amount"), 10), 0);
  ASSERT_EQ(FTable->LockState(), KdbLockWrite);
  ASSERT_EQ(cursor->GotoRecNo(2), 2);
  ASSERT_EQ(cursor->ModifyRecord(), 0);
  child.Send("probe 2");
  EXPECT_EQ(child.Receive(), "-105");
  child.Send("probe 3");
  EXPECT_EQ(child.Receive(), "0");
  ASSERT_EQ(cursor->PostModify(), 0);
  child.Send("probe 2");
  EXPECT_EQ(child.Receive(), "0");
  ASSERT_EQ(FSession->EndTransaction(true), 0);
  child.Send("exit");
  child.Wait();
}

// Keys read ahead on an index serve the steps onward, and a range set
// after they were read still ends the path where it ends.
TEST_F(CursorTest, StepsServedByKeysReadAheadKeepToARangeSetSince) {
  AddRows(Letters);
  auto cursor = NewCursor();
  auto other = NewCursor(1, "Other");
  ASSERT_EQ(other->SetIndex("sys_Id", false), 0);
  ASSERT_EQ(other->GotoRecNo(4), 4);
  const std::vector<uint8_t> upper(other->Accessor().GetKeyBuffer().begin(), other->Accessor().GetKeyBuffer().end());
  ASSERT_EQ(cursor->SetIndex("sys_Id", false), 0);
  ASSERT_EQ(cursor->MoveFirst(), 1);
  ASSERT_EQ(cursor->MoveNext(), 0);
  ASSERT_TRUE(cursor->Accessor().HasKeyAhead());
  cursor->Accessor().SetRange(cursor->Accessor().IndexNo(), {}, upper);
  std::vector<uint8_t> record(size_t(cursor->GetRecordSize()));
  for (const int32_t recNo : {3, 4}) {
    ASSERT_EQ(cursor->MoveNext(), 0);
    EXPECT_EQ(cursor->GetRecNo(), recNo);
    ASSERT_EQ(cursor->GetRecord(record), 0);
    int32_t amount = 0;
    FTable->GetLongInt(record, Column("Amount"), amount);
    EXPECT_EQ(amount, recNo);
  }
  EXPECT_EQ(cursor->MoveNext(), KdbCursorNoRecord);
  EXPECT_EQ(cursor->GetRecNo(), 4);
  EXPECT_EQ(FTable->GetReadLockCount(), 0);
}

}  // namespace

namespace {

// A record whose key changed under an index walk (another accessor, another
// cursor or the walker's own accessor posted it) is walked on from its new
// place, whether or not the walker read it again first: "C" becomes "EE",
// between "E" and "F".
TEST_F(CursorTest, AnIndexWalkGoesOnFromTheNewPlaceOfARecordWhoseKeyChanged) {
  enum class TWay { OtherAccessor, OtherCursor, OwnPost };
  struct Case {
    TWay Way;
    bool Forward;
    bool ReadFirst;
  };
  std::vector<Case> cases;
  for (const TWay way : {TWay::OtherAccessor, TWay::OtherCursor, TWay::OwnPost})
    for (const bool forward : {true, false})
      for (const bool readFirst : {false, true}) cases.push_back({way, forward, readFirst});
  AddRows(Letters);
  ASSERT_GE(FTable->CreateIndexFromText("ByName", u"Name", {}, 0, false), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.Way)) + (c.Forward ? " forward" : " backward") + (c.ReadFirst ? " read" : ""));
    auto walker = NewCursor(1, "Walker");
    ASSERT_EQ(walker->SetIndex("ByName", false), 0);
    ASSERT_EQ(walker->GotoRecNo(3), 3);
    ASSERT_EQ(Name(walker->Accessor()), "C");
    if (c.Way == TWay::OtherAccessor) {
      TKdbAccessor other(uint16_t(FSession->GetSessionNo()), "Other", 1);
      ASSERT_EQ(other.GotoRecord(3), 0);
      ASSERT_EQ(other.ModifyRecord(), 0);
      ASSERT_EQ(other.SetFieldAsString(Column("Name"), "EE", false), 0);
      ASSERT_EQ(other.Post(), 0);
    } else if (c.Way == TWay::OtherCursor) {
      auto other = NewCursor(1, "Other");
      ASSERT_EQ(other->GotoRecNo(3), 3);
      ASSERT_EQ(EditAndPost(*other, Column("Amount"), 3, Column("Name"), "EE"), 0);
    } else {
      TKdbAccessor& own = walker->Accessor();
      ASSERT_EQ(own.ModifyRecord(), 0);
      ASSERT_EQ(own.SetFieldAsString(Column("Name"), "EE", false), 0);
      ASSERT_EQ(own.Post(), 0);
    }
    if (c.ReadFirst) {
      EXPECT_EQ(Name(walker->Accessor()), "EE");
    }
    std::string walked;
    while (walker->MoveBy(c.Forward ? 1 : -1) == 0) walked += Name(walker->Accessor());
    EXPECT_EQ(walked, c.Forward ? "FGH" : "EDBA");
    // The accessor's own steps end where the path ends.
    EXPECT_EQ(c.Forward ? walker->Accessor().Next() : walker->Accessor().Prior(), -19);
    walker.reset();
    // Back to "C" for the next case.
    TKdbAccessor restore(uint16_t(FSession->GetSessionNo()), "Restore", 1);
    ASSERT_EQ(restore.GotoRecord(3), 0);
    ASSERT_EQ(restore.ModifyRecord(), 0);
    ASSERT_EQ(restore.SetFieldAsString(Column("Name"), "C", false), 0);
    ASSERT_EQ(restore.Post(), 0);
  }
}

}  // namespace
