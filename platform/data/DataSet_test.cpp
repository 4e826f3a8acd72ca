// The dataset's buffers, moves, changes and events, driven through the
// in-memory dataset with a data link that shows four rows.
#include "platform/data/DataSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/DataLinks.h"
#include "platform/data/tests/support/MemoryDataSet.h"

namespace {

// A control's link: it records what it is told and can read its rows.
class TRecordingLink : public TDataLink {
public:
  // Entries stand in order of arrival. Opening and filling the dataset notify too, so a test
  // clears the list just before the step it measures.
  std::vector<std::string> Notices;

  // The Nr of each row the link shows.
  std::vector<int32_t> Rows() {
    std::vector<int32_t> Result;
    // Reading a field goes through the link's active record, so the loop moves that record over
    // the shown rows and then puts it back. Without the restore the dataset would go on reading
    // the last row shown instead of the active one.
    const int32_t Saved = ActiveRecord();
    for (int32_t I = 0; I < RecordCount(); ++I) {
      SetActiveRecord(I);
      Result.push_back(DataSet()->FieldByName("Nr")->AsInteger());
    }
    SetActiveRecord(Saved);
    return Result;
  }

protected:
  void ActiveChanged() override { Notices.push_back("active"); }
  void DataSetChanged() override { Notices.push_back("change"); }
  // The distance goes into the text, so a scroll by one row and a scroll by two give different
  // notices.
  void DataSetScrolled(int32_t Distance) override { Notices.push_back("scroll " + std::to_string(Distance)); }
  void RecordChanged(TField*) override { Notices.push_back("record"); }
};

class DataSetTest : public ::testing::Test {
protected:
  // The dataset is left closed, so a test or a derived fixture can still add columns or fields
  // before Fill opens it. The link asks for four buffers, which is why the expected windows hold
  // at most four rows unless a test changes the count.
  void SetUp() override {
    // The name matters: the error tests expect it as the prefix of the message, as in "MemData:
    // ...".
    Data.SetName("MemData");
    Data.AddColumn("Nr", ftInteger);
    Data.AddColumn("Name", ftString, 20);
    Source.SetDataSet(&Data);
    Link.SetBufferCount(4);
    Link.SetDataSource(&Source);
  }

  // Opens the dataset and appends rows numbered 1 to Count, named "Row 1" and so on. Fill(0) just
  // opens it. Rows already there are not cleared, so a second call adds to them.
  void Fill(int32_t Count) {
    Data.Open();
    for (int32_t I = 1; I <= Count; ++I)
      Data.AppendRecord({TVariant(I), TVariant("Row " + std::to_string(I))});
    // Appending leaves the last row active; going back to the first gives the tests a known start,
    // with row 1 active and Bof set.
    Data.First();
  }

  int32_t Nr() { return Data.FieldByName("Nr")->AsInteger(); }

  // Records the change and scroll events of the dataset into Events.
  void TrackEvents() {
    // The inner lambda keeps the bare pointer to the name, which is sound because string literals
    // are passed and these live as long as the program.
    auto Track = [this](const char* Name) { return [this, Name](TDataSet*) { Events.push_back(Name); }; };
    // The handlers record whatever happens from here on, so a call after Fill keeps the events of
    // its appends out of the list.
    Data.BeforeInsert = Track("BeforeInsert");
    Data.AfterInsert = Track("AfterInsert");
    Data.OnNewRecord = Track("OnNewRecord");
    Data.BeforeEdit = Track("BeforeEdit");
    Data.AfterEdit = Track("AfterEdit");
    Data.BeforePost = Track("BeforePost");
    Data.AfterPost = Track("AfterPost");
    Data.BeforeCancel = Track("BeforeCancel");
    Data.AfterCancel = Track("AfterCancel");
    Data.BeforeDelete = Track("BeforeDelete");
    Data.AfterDelete = Track("AfterDelete");
    Data.BeforeScroll = Track("BeforeScroll");
    Data.AfterScroll = Track("AfterScroll");
  }

  // Members are destroyed in reverse order of declaration: the link goes before the source it is
  // attached to, and the source before its dataset.
  TMemoryDataSet Data;
  TDataSource Source;
  TRecordingLink Link;
  std::vector<std::string> Events;
};

TEST_F(DataSetTest, MovesGiveTheRowsAReaderExpects) {
  // A second, one-row link always shows the active row.
  TRecordingLink OneRow;
  OneRow.SetDataSource(&Source);
  Fill(10);
  EXPECT_EQ(Nr(), 1);
  EXPECT_TRUE(Data.Bof());
  EXPECT_FALSE(Data.Eof());
  EXPECT_EQ(Data.BufferCount(), 4);
  EXPECT_EQ(Link.Rows(), (std::vector<int32_t>{1, 2, 3, 4}));

  struct Step {
    const char* What;
    std::function<int32_t(TDataSet&)> Move;
    // Moved is the signed distance really travelled, which is less than the distance asked for
    // when the move runs into an end of the view.
    int32_t Moved, Nr;
    bool Bof, Eof;
    std::vector<int32_t> Shown;
  };
  // Each step starts where the one before it stopped, so the order matters. The window scrolls no
  // further than it must: from rows 1 to 4, MoveBy(5) makes row 6 active and shows 3 to 6. Prior
  // from row 7 stays inside 4 to 7, so nothing scrolls. MoveBy(100) from row 6 stops at row 10,
  // answers 4 and sets Eof.
  const std::vector<Step> Steps = {
      {"MoveBy(5)", [](TDataSet& D) { return D.MoveBy(5); }, 5, 6, false, false, {3, 4, 5, 6}},
      {"Next", [](TDataSet& D) { return D.MoveBy(1); }, 1, 7, false, false, {4, 5, 6, 7}},
      {"Prior", [](TDataSet& D) { return D.MoveBy(-1); }, -1, 6, false, false, {4, 5, 6, 7}},
      {"MoveBy(100)", [](TDataSet& D) { return D.MoveBy(100); }, 4, 10, false, true, {7, 8, 9, 10}},
      {"Prior at the end", [](TDataSet& D) { return D.MoveBy(-1); }, -1, 9, false, false, {7, 8, 9, 10}},
      {"MoveBy(-100)", [](TDataSet& D) { return D.MoveBy(-100); }, -8, 1, true, false, {1, 2, 3, 4}},
  };
  for (const Step& S : Steps) {
    SCOPED_TRACE(S.What);
    EXPECT_EQ(S.Move(Data), S.Moved);
    EXPECT_EQ(Nr(), S.Nr);
    EXPECT_EQ(Data.Bof(), S.Bof);
    EXPECT_EQ(Data.Eof(), S.Eof);
    EXPECT_EQ(Link.Rows(), S.Shown);
    EXPECT_EQ(Link.DataSet()->FieldByName("Nr")->AsInteger(), S.Nr);
    EXPECT_EQ(OneRow.Rows(), std::vector<int32_t>{S.Nr});
    // A link counts its active record from its own first row. After MoveBy(5) row 6 is the fourth
    // row of the wide link, yet index 0 here.
    EXPECT_EQ(OneRow.ActiveRecord(), 0);
  }
  Data.Last();
  EXPECT_EQ(Nr(), 10);
  EXPECT_TRUE(Data.Eof());
  EXPECT_EQ(Data.RecNo(), 10);
  EXPECT_EQ(Data.RecordCount(), 10);
}

TEST_F(DataSetTest, AnEmptyViewHasBothBofAndEof) {
  Fill(0);
  EXPECT_TRUE(Data.Bof());
  EXPECT_TRUE(Data.Eof());
  EXPECT_TRUE(Data.IsEmpty());
  EXPECT_TRUE(Data.FieldByName("Name")->IsNull());
  // With both flags set there is nowhere to go in either direction, so the answer is 0 rather than
  // an exception.
  EXPECT_EQ(Data.MoveBy(3), 0);
  EXPECT_EQ(Link.RecordCount(), 0);

  // A filter that takes no row makes an empty view of a full table too.
  Data.Close();
  Fill(10);
  Data.SetOnFilterRecord([](TDataSet*, bool& Accept) { Accept = false; });
  Data.SetFiltered(true);
  EXPECT_TRUE(Data.Bof());
  EXPECT_TRUE(Data.Eof());
  EXPECT_EQ(Data.RecordCount(), 0);
  // Dropping the filter on the open dataset brings the rows back and makes the first one active
  // again, without a reopen.
  Data.SetFiltered(false);
  EXPECT_EQ(Nr(), 1);
}

TEST_F(DataSetTest, AFilterShowsOnlyTheRowsItAccepts) {
  Fill(10);
  Data.SetOnFilterRecord([](TDataSet* D, bool& Accept) {
    // While the filter runs, the dataset is in a state of its own in which fields read the row
    // being tested, not the active one.
    EXPECT_EQ(D->State(), TDataSetState::dsFilter);
    Accept = D->FieldByName("Nr")->AsInteger() % 3 == 0;
  });
  Data.SetFiltered(true);
  EXPECT_EQ(Link.Rows(), (std::vector<int32_t>{3, 6, 9}));
  EXPECT_EQ(Data.RecordCount(), 3);
  Data.Last();
  EXPECT_EQ(Nr(), 9);
  // RecNo counts within the filtered view: row 9 is the third of 3, 6 and 9, so it answers 3, not
  // 9.
  EXPECT_EQ(Data.RecNo(), 3);
}

TEST_F(DataSetTest, ChangesFireTheirEventsInOrder) {
  Fill(10);
  TrackEvents();
  struct Case {
    const char* What;
    std::function<void(TDataSet&)> Action;
    std::vector<std::string> Expected;
  };
  // The cases build on each other. The append leaves row 11 active, the cancelled edit keeps it
  // there, and the delete removes it and falls back to row 10. Next then finds no further row but
  // still fires both scroll events, because Eof was not yet set.
  const std::vector<Case> Cases = {
      {"Append and Post",
       [](TDataSet& D) {
         D.Append();
         D.FieldByName("Nr")->SetAsInteger(11);
         D.Post();
       },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost", "AfterPost"}},
      {"Edit and Cancel",
       [](TDataSet& D) {
         D.Edit();
         D.FieldByName("Name")->SetAsString("changed");
         D.Cancel();
       },
       {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}},
      {"Delete", [](TDataSet& D) { D.Delete(); }, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
      {"Next", [](TDataSet& D) { D.Next(); }, {"BeforeScroll", "AfterScroll"}},
      {"Insert and Cancel",
       [](TDataSet& D) {
         D.Insert();
         D.Cancel();
       },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforeCancel",
        "AfterCancel"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // Each case is compared with its own events alone, so those of the case before must go first.
    Events.clear();
    C.Action(Data);
    EXPECT_EQ(Events, C.Expected);
    EXPECT_EQ(Data.State(), TDataSetState::dsBrowse);
  }
  // What the changes left: the appended row, the edit cancelled, the row
  // deleted after the append (row 11) gone, no row inserted.
  EXPECT_EQ(Data.RecordCount(), 10);
  Data.Last();
  EXPECT_EQ(Nr(), 10);
  EXPECT_EQ(Data.FieldByName("Name")->AsString(), "Row 10");
}

TEST_F(DataSetTest, InsertPutsTheRowBeforeTheActiveOneAndDeleteMovesToTheNext) {
  Fill(10);
  // Row 3 becomes active, so the insert puts row 25 at position 3 and pushes row 3 to position 4.
  // That is why RecNo stays 3 and Next leads to row 3.
  Data.MoveBy(2);
  Data.Insert();
  EXPECT_EQ(Data.State(), TDataSetState::dsInsert);
  Data.FieldByName("Nr")->SetAsInteger(25);
  Data.Post();
  EXPECT_EQ(Nr(), 25);
  EXPECT_EQ(Data.RecNo(), 3);
  Data.Next();
  EXPECT_EQ(Nr(), 3);
  Data.MoveBy(2);  // row 5
  Data.Delete();
  EXPECT_EQ(Nr(), 6);
  // Ten rows, plus row 25, less the deleted row 5, make ten again.
  EXPECT_EQ(Data.RecordCount(), 10);
  Data.InsertRecord({TVariant(40), TVariant("inserted")});
  EXPECT_EQ(Nr(), 40);
  Data.Next();
  EXPECT_EQ(Nr(), 6);
  Data.OnNewRecord = [](TDataSet* D) { D->FieldByName("Name")->SetAsString("new"); };
  // The two values differ: an explicit null is written to the field and leaves Nr null, while an
  // empty variant leaves the field alone, so Name keeps the "new" that OnNewRecord gave it.
  Data.AppendRecord({TVariant::Null(), TVariant()});
  EXPECT_TRUE(Data.FieldByName("Nr")->IsNull());
  EXPECT_EQ(Data.FieldByName("Name")->AsString(), "new");
  EXPECT_EQ(Data.RecordCount(), 12);
}

TEST_F(DataSetTest, ErrorEventsDecideWhatAFailedStepDoes) {
  Fill(10);
  enum class Kind { Post, Edit, Delete };
  struct Case {
    const char* What;
    Kind Step;
    TDataAction Action;
    bool Raises, Aborts;
    TDataSetState StateAfter;
    int32_t Asked;
  };
  // Each step is set to fail once. Fail raises the database error and abort raises EAbort; a
  // failed post stays in edit mode with its values, and a failed edit never leaves browse mode.
  // Retry runs the step again, which now succeeds, so the handler is asked once there too.
  const std::vector<Case> Cases = {
      {"post fail", Kind::Post, TDataAction::daFail, true, false, TDataSetState::dsEdit, 1},
      {"post abort", Kind::Post, TDataAction::daAbort, false, true, TDataSetState::dsEdit, 1},
      {"post retry", Kind::Post, TDataAction::daRetry, false, false, TDataSetState::dsBrowse, 1},
      {"edit fail", Kind::Edit, TDataAction::daFail, true, false, TDataSetState::dsBrowse, 1},
      {"edit abort", Kind::Edit, TDataAction::daAbort, false, true, TDataSetState::dsBrowse, 1},
      {"edit retry", Kind::Edit, TDataAction::daRetry, false, false, TDataSetState::dsEdit, 1},
      {"delete fail", Kind::Delete, TDataAction::daFail, true, false, TDataSetState::dsBrowse, 1},
      {"delete retry", Kind::Delete, TDataAction::daRetry, false, false, TDataSetState::dsBrowse, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // A failed post or a retried edit leaves the dataset in edit mode, so the next case has to
    // begin by leaving it. In browse mode this does nothing that matters here.
    Data.Cancel();
    Data.First();
    // Counted anew for each case, since a retried delete takes a row away for good.
    const int32_t Rows = Data.RecordCount();
    int32_t Asked = 0;
    TDataSetErrorEvent Handler = [&](TDataSet* D, EDatabaseError&, TDataAction& Action) {
      EXPECT_EQ(D, &Data);
      ++Asked;
      Action = C.Action;
    };
    Data.OnPostError = Data.OnEditError = Data.OnDeleteError = Handler;
    std::function<void()> Run;
    switch (C.Step) {
      case Kind::Post:
        Data.Edit();
        Data.FieldByName("Name")->SetAsString("posted");
        Data.PostFailures = 1;
        Run = [&] { Data.Post(); };
        break;
      case Kind::Edit:
        Data.EditFailures = 1;
        Run = [&] { Data.Edit(); };
        break;
      case Kind::Delete:
        Data.DeleteFailures = 1;
        Run = [&] { Data.Delete(); };
        break;
    }
    if (C.Raises) {
      EXPECT_THROW(Run(), EDatabaseError);
    } else if (C.Aborts) {
      EXPECT_THROW(Run(), EAbort);
    } else {
      EXPECT_NO_THROW(Run());
    }
    EXPECT_EQ(Asked, C.Asked);
    EXPECT_EQ(Data.State(), C.StateAfter);
    if (C.Step == Kind::Post && C.StateAfter == TDataSetState::dsBrowse) {
      EXPECT_EQ(Data.FieldByName("Name")->AsString(), "posted");
    }
    if (C.Step == Kind::Delete) {
      // The table has no aborted delete, so a delete that does not raise has removed exactly one
      // row.
      EXPECT_EQ(Data.RecordCount(), C.Raises ? Rows : Rows - 1);
    }
  }
}

TEST_F(DataSetTest, CheckBrowseModePostsAModifiedEditAndCancelsAnUnmodifiedOne) {
  Fill(10);
  TrackEvents();
  Data.MoveBy(3);
  Data.Edit();
  Data.FieldByName("Name")->SetAsString("kept");
  EXPECT_TRUE(Data.Modified());
  Data.CheckBrowseMode();
  EXPECT_EQ(Data.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Events.back(), "AfterPost");
  // Leaving row 4 and coming back makes the value come from the stored row rather than from the
  // buffer that was edited.
  Data.First();
  Data.MoveBy(3);
  EXPECT_EQ(Data.FieldByName("Name")->AsString(), "kept");

  // Nothing is written after this Edit, so the same call has nothing to post and cancels instead.
  Data.Edit();
  Data.CheckBrowseMode();
  EXPECT_EQ(Events.back(), "AfterCancel");
}

TEST_F(DataSetTest, DisabledControlsHearOneDataSetChangeWhenEnabled) {
  Fill(10);
  // Fill has already notified the link, so the list is emptied before the silent part begins.
  Link.Notices.clear();
  Data.DisableControls();
  Data.Next();
  Data.MoveBy(5);
  Data.Edit();
  Data.FieldByName("Name")->SetAsString("quiet");
  Data.Post();
  EXPECT_TRUE(Link.Notices.empty());
  Data.EnableControls();
  EXPECT_EQ(Link.Notices, (std::vector<std::string>{"change"}));
  // Next and MoveBy(5) lead from row 1 to row 7. The buffers kept moving while the controls were
  // off, so the link shows 4 to 7 with the active row at index 3.
  EXPECT_EQ(Link.Rows(), (std::vector<int32_t>{4, 5, 6, 7}));
  EXPECT_EQ(Link.ActiveRecord(), 3);
}

// A post while the controls are off still takes the value a control holds
// for the record, as with them on.
TEST_F(DataSetTest, APostWithTheControlsOffTakesWhatAControlHolds) {
  struct TTypingLink : public TDataLink {
    std::string Typed;
    void UpdateData() override {
      // The text is taken out before the field is set, so a nested or second call finds nothing
      // left to write. The emptied string also proves at the end that the post asked the link.
      if (!Typed.empty()) DataSet()->FieldByName("Name")->SetAsString(std::exchange(Typed, std::string()));
    }
  } Typing;
  Typing.SetDataSource(&Source);
  Fill(3);
  Data.Next();
  Data.Edit();
  // Given after Edit, because the field refuses a value unless the dataset is in edit or insert
  // mode.
  Typing.Typed = "typed";
  Data.DisableControls();
  Data.Post();
  Data.EnableControls();
  EXPECT_EQ(Data.FieldByName("Name")->AsString(), "typed");
  EXPECT_TRUE(Typing.Typed.empty());
}

TEST_F(DataSetTest, ABookmarkLeadsBackToItsRow) {
  Fill(10);
  Data.MoveBy(6);
  ASSERT_EQ(Nr(), 7);
  const TBookmark Seventh = Data.GetBookmark();
  Data.MoveBy(-1);
  const TBookmark Sixth = Data.GetBookmark();
  Data.Last();
  // Row 2 is now active and row 7 lies outside the four buffers, so the bookmark has to fetch its
  // row again.
  Data.MoveBy(-8);
  Data.GotoBookmark(Seventh);
  EXPECT_EQ(Nr(), 7);
  EXPECT_TRUE(Data.BookmarkValid(Seventh));

  struct Case {
    TBookmark A, B;
    int32_t Expected;
  };
  // A missing bookmark sorts after a real one and two missing ones are equal; real ones follow the
  // order of their rows.
  const std::vector<Case> Cases = {
      {{}, {}, 0}, {{}, Seventh, 1}, {Seventh, {}, -1}, {Sixth, Seventh, -1}, {Seventh, Sixth, 1}, {Sixth, Sixth, 0}};
  for (const Case& C : Cases) EXPECT_EQ(Data.CompareBookmarks(C.A, C.B), C.Expected);

  // The bookmark belongs to the row, not to its position: row 8 moves up into seventh place, yet
  // the bookmark is no longer valid.
  Data.Delete();
  EXPECT_FALSE(Data.BookmarkValid(Seventh));
  EXPECT_THROW(Data.GotoBookmark(Seventh), EDatabaseError);
}

class CalcFieldsTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    // Persistent fields from the definitions, read while the dataset is
    // closed, and one calculated field.
    Data.FieldDefs().Update();
    for (int32_t I = 0; I < Data.FieldDefs().Count(); ++I) Data.FieldDefs().Items(I)->CreateField(&Data);
    // The definitions cover just the stored columns, so the calculated field has to be built by
    // hand and attached to the dataset before it opens.
    auto* Double = new TIntegerField(&Data);
    Double->SetFieldName("Double");
    Double->SetFieldKind(fkCalculated);
    Double->SetDataSet(&Data);
    Data.OnCalcFields = [this](TDataSet* D) {
      ++Calculations;
      // In this state a calculated field may be written without an edit; the same write in browse
      // mode raises.
      EXPECT_EQ(D->State(), TDataSetState::dsCalcFields);
      D->FieldByName("Double")->SetAsInteger(D->FieldByName("Nr")->AsInteger() * 2);
    };
  }
  int32_t Calculations = 0;
};

TEST_F(CalcFieldsTest, AreComputedOncePerBufferFillInTheirState) {
  // The Update in SetUp asked once for the definitions and did not leave the dataset open.
  EXPECT_EQ(Data.InfoQueries, 1);
  EXPECT_FALSE(Data.Active());
  Fill(10);
  EXPECT_EQ(Data.FieldByName("Double")->AsInteger(), 2);
  // Both counters start again after Fill, so just the fetches and calculations of the following
  // moves are compared.
  Calculations = 0;
  Data.FetchCount = 0;
  Data.MoveBy(6);
  Data.MoveBy(-2);
  Data.Last();
  // Without this check the equality below would also hold if nothing had been fetched or
  // calculated at all.
  EXPECT_GT(Data.FetchCount, 0);
  EXPECT_EQ(Calculations, Data.FetchCount);
  EXPECT_EQ(Data.FieldByName("Double")->AsInteger(), 20);
  EXPECT_EQ(Link.Rows(), (std::vector<int32_t>{7, 8, 9, 10}));
}

TEST_F(CalcFieldsTest, AWriteOutsideTheirStateRaises) {
  Fill(3);
  try {
    Data.FieldByName("Double")->SetAsInteger(5);
    FAIL() << "no exception";
  } catch (const EDatabaseError& E) {
    EXPECT_STREQ(E.what(), "MemData: Dataset not in edit or insert mode");
  }
  EXPECT_EQ(Data.FieldByName("Double")->AsInteger(), 2);
}

TEST_F(CalcFieldsTest, ResyncCentredKeepsTheActiveRowInTheMiddle) {
  Fill(10);
  Data.MoveBy(4);
  ASSERT_EQ(Nr(), 5);
  // Puts the underlying cursor on the active row first, because Resync reads its rows around the
  // cursor, which can stand elsewhere after a move within the buffers.
  Data.UpdateCursorPos();
  Data.Resync(rmCenter);
  // With four buffers the middle is index 1: one row before row 5 and two after it, giving 4 to 7.
  EXPECT_EQ(Data.ActiveRecord(), 1);
  EXPECT_EQ(Link.Rows(), (std::vector<int32_t>{4, 5, 6, 7}));
  EXPECT_EQ(Nr(), 5);
  EXPECT_EQ(Data.FieldByName("Double")->AsInteger(), 10);
  // One row follows row 9, so the window is filled up from the front and shows 7 to 10 instead of
  // 8 to 11.
  Data.SetRecNo(9);
  EXPECT_EQ(Nr(), 9);
  EXPECT_EQ(Link.Rows(), (std::vector<int32_t>{7, 8, 9, 10}));
}

TEST_F(DataSetTest, AMasterLinkReportsScrollsAndClosing) {
  TMemoryDataSet Detail;
  Detail.AddColumn("Nr", ftInteger);
  Detail.Open();
  int32_t Changes = 0, Disables = 0;
  {
    // The inner scope destroys the master link before the count at the end of the test, which must
    // then find just the fixture's own link.
    TMasterDataLink Master(&Detail);
    Master.OnMasterChange = [&](TObject*) { ++Changes; };
    Master.OnMasterDisable = [&](TObject*) { ++Disables; };
    Fill(10);
    Master.SetDataSource(&Source);
    Master.SetFieldNames("Nr");
    ASSERT_EQ(Master.Fields().size(), 1u);
    // Linking and naming the fields may notify more than once, so later counts are measured from
    // this value.
    const int32_t AfterLinking = Changes;
    EXPECT_GE(AfterLinking, 1);
    // Linked without master fields the detail is told to let go.
    EXPECT_EQ(Disables, 1);
    Data.Next();
    EXPECT_EQ(Changes, AfterLinking + 1);
    Data.Edit();
    // Taken after Edit, so that any notice from entering edit mode is not mistaken for one from
    // the field.
    const int32_t Editing = Changes;
    Data.FieldByName("Name")->SetAsString("not a master field");
    EXPECT_EQ(Changes, Editing);
    Data.FieldByName("Nr")->SetAsInteger(99);
    EXPECT_EQ(Changes, Editing + 1);
    Data.Cancel();
    EXPECT_EQ(Disables, 1);
    Data.Close();
    EXPECT_EQ(Disables, 2);
    EXPECT_TRUE(Master.Fields().empty());
  }
  EXPECT_EQ(Source.DataLinkCount(), 1);
}

TEST_F(DataSetTest, AClosedDatasetRaisesNamingItself) {
  struct Case {
    const char* What;
    std::function<void(TDataSet&)> Action;
  };
  const std::vector<Case> Cases = {
      {"First", [](TDataSet& D) { D.First(); }},       {"Last", [](TDataSet& D) { D.Last(); }},
      {"Next", [](TDataSet& D) { D.Next(); }},         {"MoveBy", [](TDataSet& D) { D.MoveBy(3); }},
      {"Insert", [](TDataSet& D) { D.Insert(); }},     {"Append", [](TDataSet& D) { D.Append(); }},
      {"Edit", [](TDataSet& D) { D.Edit(); }},         {"Post", [](TDataSet& D) { D.Post(); }},
      {"Delete", [](TDataSet& D) { D.Delete(); }},     {"CheckBrowseMode", [](TDataSet& D) { D.CheckBrowseMode(); }},
      {"Refresh", [](TDataSet& D) { D.Refresh(); }},
      {"AppendRecord", [](TDataSet& D) { D.AppendRecord({TVariant(1)}); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    try {
      C.Action(Data);
      ADD_FAILURE() << "no exception";
    } catch (const EDatabaseError& E) {
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix and leaves the rest of the message open.
      EXPECT_EQ(std::string(E.what()).rfind("MemData: ", 0), 0u) << E.what();
    }
    EXPECT_FALSE(Data.Active());
  }
  EXPECT_NO_THROW(Data.Cancel());
  EXPECT_FALSE(Data.GetBookmark().size());
  EXPECT_EQ(Data.ActiveBuffer(), nullptr);

  // Fields of a closed dataset read as empty and refuse values.
  Data.FieldDefs().Update();
  // Definitions count from 0 in column order, so item 1 is Name.
  TField* Closed = Data.FieldDefs().Items(1)->CreateField(&Data);
  EXPECT_TRUE(Closed->IsNull());
  EXPECT_THROW(Closed->SetAsString("closed"), EDatabaseError);
  // Removed before Fill, so that the dataset does not open with this handmade field.
  delete Closed;

  Fill(2);
  try {
    Data.FieldByName("Name")->SetAsString("browse");
    ADD_FAILURE() << "no exception";
  } catch (const EDatabaseError& E) {
    EXPECT_STREQ(E.what(), "MemData: Dataset not in edit or insert mode");
  }
  EXPECT_EQ(Data.FieldByName("Name")->AsString(), "Row 1");
}

TEST_F(DataSetTest, FieldDefinitionsOfAClosedDatasetComeFromAnInformationQuery) {
  TStringList Names;
  Data.GetFieldNames(Names);
  EXPECT_EQ(Names.GetCommaText(), "Nr,Name");
  EXPECT_EQ(Data.InfoQueries, 1);
  EXPECT_FALSE(Data.Active());
  EXPECT_EQ(Data.State(), TDataSetState::dsInactive);
  // Up to date now: a second question does not open the cursor again.
  Data.FieldDefs().Update();
  EXPECT_EQ(Data.InfoQueries, 1);
}

TEST_F(DataSetTest, AReadOnlyDatasetRefusesChanges) {
  Fill(3);
  // Set after Fill, whose appends would otherwise be refused.
  Data.SetReadOnly(true);
  EXPECT_THROW(Data.Edit(), EDatabaseError);
  EXPECT_THROW(Data.Append(), EDatabaseError);
  EXPECT_EQ(Data.State(), TDataSetState::dsBrowse);
}

TEST(DataSourceTest, OwnersFreeTheirComponentsAndReferencesAreDropped) {
  auto* Owner = new TComponent(nullptr);
  auto* Data = new TMemoryDataSet(Owner);
  Data->AddColumn("Nr", ftInteger);
  auto* Source = new TDataSource(Owner);
  Source->SetDataSet(Data);
  TRecordingLink Link;
  Link.SetDataSource(Source);
  Data->Open();
  EXPECT_TRUE(Link.Active());
  delete Data;  // the data source hears of it and lets go
  EXPECT_EQ(Source->DataSet(), nullptr);
  EXPECT_FALSE(Link.Active());
  // The deleted dataset has also left its owner, so deleting the owner does not free it a second
  // time.
  EXPECT_EQ(Owner->ComponentCount(), 1);
  delete Owner;  // frees the data source, which lets the link go
  EXPECT_EQ(Link.DataSource(), nullptr);
}

TEST(DataSourceTest, ASwitchBetweenOpenDatasetsTellsTheLinks) {
  TMemoryDataSet First, Second;
  for (TMemoryDataSet* Data : {&First, &Second}) {
    Data->AddColumn("Nr", ftInteger);
    Data->Open();
  }
  TDataSource Source;
  Source.SetDataSet(&First);
  TRecordingLink Link;
  Link.SetDataSource(&Source);
  ASSERT_TRUE(Link.Active());
  Link.Notices.clear();
  // Both browse: the link still leaves the first and joins the second.
  Source.SetDataSet(&Second);
  // One notice is for leaving the first dataset and one for joining the second; comparing just the
  // states before and after would miss the switch.
  EXPECT_EQ(Link.Notices, (std::vector<std::string>{"active", "active"}));
  EXPECT_TRUE(Link.Active());
  EXPECT_EQ(Link.DataSet(), &Second);
}

TEST(DataSourceTest, ACircularLinkIsRefused) {
  class TDetail : public TMemoryDataSet {
  public:
    TDataSource* Master = nullptr;
    TDataSource* GetDataSource() override { return Master; }
  };
  TDetail A, B;
  TDataSource SourceA, SourceB;
  SourceA.SetDataSet(&A);
  B.Master = &SourceA;  // B follows A
  A.Master = &SourceB;  // A follows SourceB, so SourceB must not show B
  // The chain runs from SourceB to B, to SourceA, to A and back to SourceB. The next call tries
  // the shortest circle, a dataset shown by its own master source.
  EXPECT_THROW(SourceB.SetDataSet(&B), EDatabaseError);
  EXPECT_THROW(SourceB.SetDataSet(&A), EDatabaseError);
  EXPECT_EQ(SourceB.DataSet(), nullptr);
}

}  // namespace

namespace {

TEST_F(DataSetTest, ANarrowerLinkKeepsTheActiveRowAmongTheBuffers) {
  Fill(10);
  Data.Last();
  ASSERT_EQ(Link.Rows(), (std::vector<int32_t>{7, 8, 9, 10}));
  // Row 10 was at index 3, which a window of two does not have, so the buffers must shift to 9 and
  // 10 to keep it active.
  Link.SetBufferCount(2);
  EXPECT_EQ(Data.BufferCount(), 2);
  EXPECT_EQ(Nr(), 10);
  EXPECT_EQ(Link.Rows(), (std::vector<int32_t>{9, 10}));
  Link.SetBufferCount(5);
  EXPECT_EQ(Nr(), 10);
  Data.Resync(0);
  EXPECT_EQ(Link.Rows(), (std::vector<int32_t>{6, 7, 8, 9, 10}));
}

TEST_F(DataSetTest, CancellingAnAppendReturnsToTheLastRow) {
  Fill(10);
  Data.MoveBy(2);
  Data.Append();
  EXPECT_EQ(Link.RecordCount(), 4);
  EXPECT_TRUE(Data.FieldByName("Nr")->IsNull());
  // The append started from row 3, but cancelling it leads to the last row and not back there.
  Data.Cancel();
  EXPECT_EQ(Nr(), 10);
  EXPECT_EQ(Data.RecordCount(), 10);
}

TEST_F(DataSetTest, BlobsGoThroughTheDatasetsStream) {
  Data.AddColumn("Notes", ftMemo);
  Fill(2);
  Data.Edit();
  Data.FieldByName("Notes")->SetAsString("a longer text");
  Data.Post();
  // Reading the neighbour and returning shows that the text belongs to its row and comes from the
  // stored data.
  Data.Next();
  EXPECT_TRUE(Data.FieldByName("Notes")->IsNull());
  Data.Prior();
  EXPECT_EQ(Data.FieldByName("Notes")->AsString(), "a longer text");
  EXPECT_THROW(Data.CreateBlobStream(Data.FieldByName("Notes"), bmWrite), EDatabaseError);
}

TEST_F(DataSetTest, UnfitBookmarksAndAClosedResyncRaise) {
  EXPECT_THROW(Data.Resync(0), EDatabaseError);
  Fill(3);
  EXPECT_THROW(Data.GotoBookmark(TBookmark{1, 2}), EDatabaseError);
  // Comparing is more lenient than going to a bookmark: unfit ones count as equal and do not
  // raise.
  EXPECT_EQ(Data.CompareBookmarks(TBookmark{1}, TBookmark{2, 3}), 0);
  EXPECT_EQ(Nr(), 1);
}

}  // namespace

namespace {

TEST_F(DataSetTest, OpeningAndClosingFireTheirEvents) {
  TrackEvents();
  auto Track = [this](const char* Name) { return [this, Name](TDataSet*) { Events.push_back(Name); }; };
  Data.BeforeOpen = Track("BeforeOpen");
  Data.AfterOpen = Track("AfterOpen");
  Data.BeforeClose = Track("BeforeClose");
  Data.AfterClose = Track("AfterClose");
  Data.Open();
  Data.Close();
  EXPECT_EQ(Events, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "BeforeClose", "AfterClose"}));
  Data.Open();
  // With a row present the later opening also fires AfterScroll, which the empty one above did
  // not.
  Data.AppendRecord({TVariant(1)});
  Data.Close();

  // Read as active while loading, the dataset opens once loaded.
  Events.clear();
  Data.Loading();
  // While loading, Open is just remembered; Loaded carries it out and fires the events then.
  Data.Open();
  EXPECT_FALSE(Data.Active());
  Data.Loaded();
  EXPECT_TRUE(Data.Active());
  EXPECT_EQ(Events, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "AfterScroll"}));
  EXPECT_EQ(Nr(), 1);
}

}  // namespace

namespace {

// Random moves and changes against a list of the view's rows: the active
// row, the flags, what MoveBy answers and the rows a link shows must agree.
TEST_F(DataSetTest, RandomMovesAgreeWithAModel) {
  const uint32_t Seed = 4711;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  uint32_t State = Seed;
  auto Random = [&State](int32_t Below) {
    // Unsigned arithmetic wraps around by definition, so the sequence is the same on each run. The
    // lowest eight bits are dropped because they repeat quickly in a generator of this kind. The
    // result lies between 0 and Below - 1.
    State = State * 1103515245u + 12345u;
    return static_cast<int32_t>((State >> 8) % static_cast<uint32_t>(Below));
  };
  Fill(12);
  std::vector<int32_t> Rows;
  for (int32_t I = 1; I <= 12; ++I) Rows.push_back(I);
  // Pos is the index of the active row in Rows. New numbers start at 100 so they never equal one
  // of 1 to 12; the search for the link's first row relies on unique numbers.
  int32_t Pos = 0, NextNr = 100;
  bool Bof = true, Eof = false;
  for (int32_t Step = 0; Step < 1500; ++Step) {
    const int32_t Count = static_cast<int32_t>(Rows.size());
    std::string What;
    switch (Random(8)) {
      case 0:
        What = "First";
        Data.First();
        Pos = 0;
        Bof = true;
        Eof = Count == 0;
        break;
      case 1:
        What = "Last";
        Data.Last();
        Pos = std::max(Count - 1, 0);
        Eof = true;
        Bof = Count == 0;
        break;
      case 2:
      case 3: {
        const int32_t K = Random(15) - 7;
        What = "MoveBy " + std::to_string(K);
        int32_t Expected = 0;
        // A move towards an end whose flag is already set does nothing. Otherwise a flag is set
        // when the target lies beyond the end, not on it: with 12 rows and Pos 10, moving by 3
        // aims at 13, stops at 11, answers 1 and sets Eof, while moving by 1 also reaches 11 but
        // leaves Eof false.
        if (!((K > 0 && Eof) || (K < 0 && Bof) || K == 0)) {
          Bof = Eof = false;
          const int32_t Target = Pos + K;
          const int32_t NewPos = std::clamp(Target, 0, std::max(Count - 1, 0));
          if (Target > Count - 1) Eof = true;
          if (Target < 0) Bof = true;
          Expected = NewPos - Pos;
          Pos = NewPos;
        }
        EXPECT_EQ(Data.MoveBy(K), Expected) << What;
        break;
      }
      case 4:
        // Goes on to the next step of the loop, since an empty view has no row to delete.
        if (Count == 0) continue;
        What = "Delete";
        Data.Delete();
        Rows.erase(Rows.begin() + Pos);
        // The next row slides into Pos; after deleting the last row the one before it becomes
        // active.
        if (Pos >= static_cast<int32_t>(Rows.size())) Pos = std::max(static_cast<int32_t>(Rows.size()) - 1, 0);
        Bof = Eof = Rows.empty();
        break;
      case 5:
        What = "Insert";
        Data.Insert();
        Data.FieldByName("Nr")->SetAsInteger(NextNr);
        Data.Post();
        // The new row takes the place of the active one, so Pos stays the same and now points at
        // it.
        Rows.insert(Rows.begin() + Pos, NextNr++);
        Bof = Eof = false;
        break;
      case 6:
        What = "link rows";
        // Between one and six buffers; neither the active row nor the flags may change.
        Link.SetBufferCount(1 + Random(6));
        break;
      case 7:
        What = "Resync";
        Data.UpdateCursorPos();
        Data.Resync(rmCenter);
        // Reading the rows again clears both flags even on the first or last row; an empty view
        // keeps both set.
        if (!Rows.empty()) Bof = Eof = false;
        break;
    }
    SCOPED_TRACE("step " + std::to_string(Step) + ": " + What);
    // The assertions end the test at the first difference, because from then on the model and the
    // dataset would no longer describe the same rows.
    ASSERT_EQ(Data.IsEmpty(), Rows.empty());
    ASSERT_EQ(Data.Bof(), Bof);
    ASSERT_EQ(Data.Eof(), Eof);
    // The checks below need at least one shown row to start from.
    if (Rows.empty()) continue;
    ASSERT_EQ(Nr(), Rows[static_cast<size_t>(Pos)]);
    // The link shows consecutive rows of the view, the active one among them.
    const std::vector<int32_t> Shown = Link.Rows();
    ASSERT_LE(static_cast<int32_t>(Shown.size()), Link.BufferCount());
    auto First = std::find(Rows.begin(), Rows.end(), Shown.front());
    ASSERT_NE(First, Rows.end());
    ASSERT_TRUE(std::equal(Shown.begin(), Shown.end(), First));
    ASSERT_EQ(Shown[static_cast<size_t>(Link.ActiveRecord())], Rows[static_cast<size_t>(Pos)]);
  }
}

}  // namespace
