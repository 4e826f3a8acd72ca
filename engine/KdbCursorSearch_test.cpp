/*
 * Exercises the cursor's searches against a small table whose rows the fixture adds, with test
 * doubles standing behind the language and SQL services. Most tests fill a mark list, run a search
 * and compare the entries in their exact order, since that order shows how the walk went. Others
 * check that a search puts back what it borrows: collate flags, solver context, access path,
 * accessor marks, read lock and strict typing. The last test holds a write lock in a child process
 * to make the cursor's locks fail.
 */
#include <gtest/gtest.h>

#include "engine/KdbCursor.h"
#include "engine/tests/support/CursorFixture.h"
#include "engine/tests/support/SqlDoubles.h"
#include "engine/tests/support/TableChild.h"
#include "foundation/LanguageServices.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"

namespace {

// Rows A to H with Amount 1 to 8.
const std::vector<std::string> SearchLetters = {"A", "B", "C", "D", "E", "F", "G", "H"};

// Keeps the order of Entries, which the expected lists below rely on.
TKdbBookmarkList ListOf(const std::vector<int32_t>& Entries) {
  TKdbBookmarkList list(KdbCursorMarkCapacity);
  for (int32_t entry : Entries) list.Add(entry);
  return list;
}

TEST_F(CursorTest, MarkingAppliesEveryHitToTheTargetByTheFlags) {
  AddRows(SearchLetters);
  auto cursor = NewCursor();
  const TKdbCode above5 = Condition(u"Amount > 5");
  const TKdbCode none = Condition(u"Amount > 50");
  struct Case {
    const char* Name;
    TKdbCode Code;
    uint16_t Flags;
    std::vector<int32_t> Start;
    TKdbResult Result;
    std::vector<int32_t> After;
  };
  // Flags 1, 2 and 3 add, toggle and remove. The result counts hits, not changes: removing from
  // {7, 2, 8} gives 3 for records 6, 7 and 8, though 6 was never listed.
  const Case cases[] = {
      {"add into an empty list", above5, 1, {}, 3, {6, 7, 8}},
      {"add only what is not listed", above5, 1, {7, 2}, 3, {7, 2, 6, 8}},
      {"toggle", above5, 2, {7, 2}, 3, {2, 6, 8}},
      {"remove", above5, 3, {7, 2, 8}, 3, {2}},
      {"no hit leaves the list", none, 1, {4, 1}, 0, {4, 1}},
  };
  for (const Case& c : cases) {
    TKdbBookmarkList list = ListOf(c.Start);
    EXPECT_EQ(cursor->MarkRecords(c.Code, c.Flags, nullptr, list, {}), c.Result) << c.Name;
    EXPECT_EQ(Entries(list), c.After) << c.Name;
    // Toggle and remove end with Pack, so no gaps are left between the entries.
    EXPECT_EQ(list.Size(), list.Count()) << c.Name << ": packed";
  }

  // Toggling twice gives back the list it started with.
  TKdbBookmarkList list = ListOf({7, 2, 5});
  // The first pass turns {7, 2, 5} into {2, 5, 6, 8}; the second drops 6 and 8 and appends 7. The
  // members are the same again, but 7 now stands last.
  ASSERT_EQ(cursor->MarkRecords(above5, 2, nullptr, list, {}), 3);
  ASSERT_EQ(cursor->MarkRecords(above5, 2, nullptr, list, {}), 3);
  EXPECT_EQ(Entries(list), (std::vector<int32_t>{2, 5, 7}));

  // A restrict list: only its records are visited.
  TKdbBookmarkList restrict = ListOf({8, 1, 6});
  TKdbBookmarkList target(KdbCursorMarkCapacity);
  // The walk follows the list's order, so 8 is found before 6, and 1 fails the condition.
  EXPECT_EQ(cursor->MarkRecords(above5, 1, &restrict, target, {}), 2);
  EXPECT_EQ(Entries(target), (std::vector<int32_t>{8, 6}));
  // The walker was given a copy, so the caller's list keeps its entries and order.
  EXPECT_EQ(Entries(restrict), (std::vector<int32_t>{8, 1, 6}));
  EXPECT_EQ(FSession->GetAccessor(1)->AccessMode(), KdbAccessRecordOrder);
}

TEST_F(CursorTest, GoingToTheFirstHitFollowsTheWalksOrder) {
  AddRows({"D", "B", "C", "A"});
  // An index on Name: the search walks it when the solver scores it.
  ASSERT_GE(FTable->AddIndex("ByName", u"Name", {}, 0, false), 0);
  const int32_t slot = FTable->FindIndexByDefText(u"Name");
  ASSERT_GE(slot, 0);
  auto cursor = NewCursor();
  TKdbAccessor* walker = FSession->GetAccessor(1);
  // Scores 5 only while the walker stands on the Name index, and sets the key range as part of
  // scoring. Any other index scores 0.
  FLanguage.Core().IndexSelector = [&](const TKdbCode&) {
    if (walker->IndexNo() != slot) return 0;
    EXPECT_EQ(walker->SetRangeText(slot, u"A", u',', u"Z"), 0);
    return 5;
  };
  TKdbBookmarkList list(KdbCursorMarkCapacity);
  // Flag 4 goes to the first hit and stops, so the result is 1 however many records fit, and the
  // target list stays empty.
  EXPECT_EQ(cursor->MarkRecords(Condition(u"Amount > 1"), 4, nullptr, list, {}), 1);
  // Name order: A (4), B (2), C (3); the first with Amount > 1 is A.
  EXPECT_EQ(cursor->GetRecNo(), 4);
  EXPECT_EQ(list.Count(), 0);
  FLanguage.Core().IndexSelector = nullptr;
  walker->ClearRange();
  // Without a score the walk is in record order: record 1 has Amount 1 and fails, so record 2 is
  // the first hit.
  EXPECT_EQ(cursor->MarkRecords(Condition(u"Amount > 1"), 4, nullptr, list, {}), 1);
  EXPECT_EQ(cursor->GetRecNo(), 2);
}

TEST_F(CursorTest, SearchFlagsSetTheCollateFlagsForTheSearchOnly) {
  AddRows({"Auto", "auto", "Autor", "Tauto"});
  FLanguage.Core().UseCollateFlags = true;
  auto cursor = NewCursor();
  struct Case {
    std::u16string Text;
    uint16_t Flags;
    std::vector<int32_t> Hits;
  };
  // Without the prefix flag the star finds nothing. With it, 'Aut*' finds Auto and Autor but not
  // Tauto, because the match begins at the start of the name.
  const Case cases[] = {
      {u"Name = 'auto'", 1, {2}},
      {u"Name = 'auto'", 1 | KdbSearchIgnoreCase, {1, 2}},
      {u"Name = 'Aut*'", 1, {}},
      {u"Name = 'Aut*'", 1 | KdbSearchPrefix, {1, 3}},
      {u"Name = 'aut*'", 1 | KdbSearchPrefix | KdbSearchIgnoreCase, {1, 2, 3}},
  };
  TKdbServices& services = FSession->Services();
  for (const Case& c : cases) {
    // Set anew for each case, so that the check after the search shows the flags were put back.
    services.SetCollateFlags(1);
    TKdbBookmarkList list(KdbCursorMarkCapacity);
    cursor->MarkRecords(Condition(c.Text), c.Flags, nullptr, list, {});
    EXPECT_EQ(Entries(list), c.Hits) << WideToAnsi(c.Text) << " " << c.Flags;
    EXPECT_EQ(services.CollateFlags(), 1);
  }
}

TEST_F(CursorTest, AnEvaluationFailureGives203AndACancelEndsTheWalkWithTheHitsSoFar) {
  std::vector<std::string> names(250, "x");
  AddRows(names);
  auto cursor = NewCursor();
  const TKdbCode all = Condition(u"Amount > 0");
  int32_t evaluated = 0;
  // Fails the fifth evaluation with error 41. The restricted walk evaluates each record once, so
  // four hits are already in the list and stay there.
  FLanguage.Core().EvaluationFailure = [&] { return ++evaluated == 5 ? 41 : 0; };
  TKdbBookmarkList list(KdbCursorMarkCapacity);
  // Taken before the search, which swaps its own context into the solver while it walks.
  TKdbDbContext* context = FLanguage.Core().CurrentContext;
  TKdbBookmarkList restrict = ListOf({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(cursor->MarkRecords(all, 1 | KdbSearchIgnoreCase, &restrict, list, {}), KdbCursorEvaluationFailed);
  EXPECT_EQ(list.Count(), 4);
  // What the search changed is back.
  EXPECT_EQ(FLanguage.Core().CurrentContext, context);
  EXPECT_EQ(FSession->Services().CollateFlags(), 1);
  EXPECT_EQ(FSession->GetAccessor(1)->AccessMode(), KdbAccessRecordOrder);
  // The accessor's former, empty list is back in place of the copy of the restrict list.
  EXPECT_EQ(FSession->GetAccessor(1)->Marks().Count(), 0);
  EXPECT_EQ(FTable->GetReadLockCount(), 0);
  FLanguage.Core().EvaluationFailure = nullptr;

  // Progress every 2 records (250 div 100); the third call cancels.
  std::vector<std::pair<int32_t, int32_t>> calls;
  list.Clear();
  // The third call comes with 4 records visited. The cancel flag is looked at only after the
  // current record is evaluated, so the fifth hit still counts and the result is 5.
  EXPECT_EQ(cursor->MarkRecords(all, 1, nullptr, list, [&](int32_t Position, int32_t Total) {
    calls.emplace_back(Position, Total);
    return calls.size() == 3 ? 1 : 0;
  }), 5);
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 250}, {2, 250}, {4, 250}}));
  // The search resets the flag when it ends, so the cancel does not carry over to the next one.
  EXPECT_FALSE(FSession->CancelFlag());
}

TEST_F(CursorTest, AFilterTextMarksItsHitsAndAFaultyOneLeavesNoSearch) {
  AddRows(SearchLetters);
  auto cursor = NewCursor();
  EXPECT_EQ(cursor->SetFilterText(u"Amount >= 7", 0x01), 0);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{7, 8}));
  // A rebuild of the view marks afresh.
  ASSERT_EQ(AppendRow(*FTable, {9, "I", 70}), 9);
  cursor->InvalidateView();
  EXPECT_EQ(cursor->Refresh(false), 1);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{7, 8, 9}));

  // Under the mark filter a new condition marks among all records, and a
  // search by condition looks among the records shown.
  ASSERT_EQ(cursor->SetMarkFilter(true), 0);
  EXPECT_EQ(cursor->SetFilterText(u"Amount >= 6", 0x01), 0);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{6, 7, 8, 9}));
  // Only the shown records 6 to 9 are walked: 6 and 7 are hits and are toggled off. Records 1 to 5
  // fit the condition too, and a walk over the whole table would have toggled them on.
  EXPECT_EQ(cursor->FindByCondition(u"Amount < 8", {}, 0x02), 2);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{8, 9}));
  ASSERT_EQ(cursor->SetMarkFilter(false), 0);
  ASSERT_EQ(cursor->SetFilterText(u"Amount >= 7", 0x01), 0);

  // The stored search code is cleared before compiling, the marks only after it succeeds. A faulty
  // text therefore leaves 7, 8 and 9 marked but no condition to mark by.
  EXPECT_EQ(cursor->SetFilterText(u"Amount ?? 7", 1), KdbCursorBadCondition);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{7, 8, 9}));
  EXPECT_EQ(cursor->FindByCondition(u"Nothing = 1", {}, 1), KdbCursorBadCondition);
  // Without a search code the view keeps the marks as they are.
  cursor->OwnMarks().Add(1);
  cursor->InvalidateView();
  cursor->Refresh(false);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{7, 8, 9, 1}));
  // A condition found among the open tables is not kept.
  cursor->ClearMarks();
  // Searches with a code of its own and never stores it, so the rebuild below has nothing to mark
  // by and keeps 1 and 2.
  EXPECT_EQ(cursor->FindByCondition(u"Amount < 3", {}, 1), 2);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{1, 2}));
  cursor->InvalidateView();
  cursor->Refresh(false);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{1, 2}));
}

TEST_F(CursorTest, ClearingTheFilterKeepsTheMarksButNoLongerMarksAfresh) {
  AddRows(SearchLetters);
  auto cursor = NewCursor();
  ASSERT_EQ(cursor->SetFilterText(u"Amount >= 7", 0x01), 0);
  cursor->ClearFilter();
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{7, 8}));
  cursor->ClearMarks();
  cursor->OwnMarks().Add(2);
  // Record 2 does not fit the cleared condition. Had the rebuild still used it, 7 and 8 would be
  // marked instead.
  cursor->InvalidateView();
  EXPECT_EQ(cursor->Refresh(false), 1);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{2}));
}

TEST_F(CursorTest, AFulltextSearchCombinesItsHitsWithTheMarksAndIsKeptForTheView) {
  AddRows({"Haus", "Garten", "Haus am See", "Boot"});
  UseSessionColumns(*FSession);
  ASSERT_EQ(FSession->CreateTable("D", "", nullptr, true, nullptr, nullptr, nullptr,
                                  {MakeFieldSpec(0, "Word", ctString, 30), MakeFieldSpec(0, "Id", ctRecordId, 0)}, 0,
                                  5, u"", temNone),
            0);
  const int32_t dictionary = FSession->OpenTable("D", u"", KdbOpenEverything, true, false, false);
  ASSERT_GT(dictionary, 0);
  // D is open and has an index on Word before the full-text index that names it is created.
  ASSERT_GE(SessionTable(*FSession, dictionary)->CreateIndexFromText("Wort", u"Word", nullptr, 0, false), 0);
  ASSERT_EQ(FTable->CreateFulltextIndex("Worte", "Name", nullptr, "D"), 1) << FSession->Services().GetErrorMessage();
  auto cursor = NewCursor();
  struct Step {
    std::vector<int32_t> Start;
    std::u16string Text;
    int32_t Mode;
    std::vector<int32_t> After;
  };
  // The word haus is in records 1 and 3. Mode 1 replaces the marks with the hits, 2 adds the hits,
  // 3 takes them away, and 6 keeps only marks that are also hits.
  const Step steps[] = {
      {{2}, u"haus", 1, {1, 3}},
      {{1, 3}, u"boot", 2, {1, 3, 4}},
      {{4, 1, 3}, u"haus", 3, {4}},
      {{4, 1, 2}, u"haus", 6, {1}},
  };
  for (const Step& s : steps) {
    cursor->ClearMarks();
    for (int32_t mark : s.Start) cursor->OwnMarks().Add(mark);
    EXPECT_EQ(cursor->SearchFulltext("Worte", s.Text, s.Mode), 0);
    EXPECT_EQ(Entries(cursor->Marks()), s.After) << WideToAnsi(s.Text) << " " << s.Mode;
  }

  // A rebuilt view marks by the condition, then keeps the full-text hits.
  ASSERT_EQ(cursor->SetFilterText(u"Amount > 0", 1), 0);
  ASSERT_EQ(cursor->SearchFulltext("Worte", u"haus", 6), 0);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{1, 3}));
  ASSERT_EQ(AppendRow(*FTable, {5, "Hausboot", 5}), 5);
  ASSERT_EQ(AppendRow(*FTable, {6, "Haus", 6}), 6);
  cursor->InvalidateView();
  EXPECT_EQ(cursor->Refresh(false), 1);
  // Record 5 passes the condition, but Hausboot is not a hit for the word haus; record 6 passes
  // both.
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{1, 3, 6}));
}

TEST_F(CursorTest, NextMarkedStopsOnMarkedRecordsOnly) {
  AddRows(SearchLetters);
  auto cursor = NewCursor();
  // With no marks the answer comes before any lock or move.
  EXPECT_EQ(cursor->NextMarked(1, true), KdbCursorNoRecord);
  // Added as 6, 3 on purpose: the steps follow the cursor's path, not the order of the marks, so 3
  // comes first going forward.
  for (int32_t mark : {6, 3}) cursor->OwnMarks().Add(mark);
  struct Step {
    int32_t Direction;
    bool FromEnd;
    TKdbResult Result;
    int32_t RecNo;
  };
  // The third step leaves 6 and runs off the end. The fourth begins again from the last record, so
  // it does not depend on where the third stopped.
  const Step steps[] = {{1, true, 1, 3}, {1, false, 1, 6}, {1, false, KdbCursorNoRecord, -1},
                        {-1, true, 1, 6}, {-1, false, 1, 3}};
  for (const Step& s : steps) {
    EXPECT_EQ(cursor->NextMarked(s.Direction, s.FromEnd), s.Result);
    if (s.Result > 0) {
      EXPECT_EQ(cursor->GetRecNo(), s.RecNo);
    }
  }
}

TEST_F(CursorTest, AnSqlFilterIsParsedResolvedAndMarkedUnderStrictTyping) {
  AddRows(SearchLetters);
  auto cursor = NewCursor();
  // Without an SQL engine the seam refuses.
  EXPECT_EQ(cursor->SetFilter(u"Amount > 6", 1), -KdbErrorNotSupported);

  TTestSqlServicesScope sql;
  TTestSqlServices& services = sql.Services();
  IKdbSolverServices* solver = FSession->GetSolver();
  bool strictWhileMarking = false;
  services.Translator = [&](const std::u16string& Text, int32_t) {
    // SetStrictTyping returns the former setting, so setting true here reads the state during
    // translation without changing it.
    strictWhileMarking = solver->SetStrictTyping(true);
    return Text;
  };
  EXPECT_EQ(cursor->SetFilter(u"Amount > 6", 1 | KdbSearchIgnoreCase | KdbSearchPrefix), 0);
  EXPECT_EQ(Entries(cursor->Marks()), (std::vector<int32_t>{7, 8}));
  EXPECT_TRUE(services.LastConditionOnly);
  // The sum of 1, which is always set, 2 for ignoring case and 4 for the prefix search.
  EXPECT_EQ(services.LastResolveOptions, 7);
  EXPECT_EQ(services.Simplified, 1);
  EXPECT_TRUE(strictWhileMarking);
  // The former setting is false again, so SetFilter put it back on its way out.
  EXPECT_FALSE(solver->SetStrictTyping(false));

  struct Case {
    const char* Name;
    std::u16string Text;
    TKdbResult Result;
    std::string Message;
  };
  // The cases fail at different stages: parsing, resolving the column, and compiling the
  // translated text. The last one gives a cursor code and has no message to compare.
  const Case cases[] = {
      // The engine message with the parser's argument, not its English text.
      {"syntax error", u"Amount > 6;\n  rest", -7, "Die Suchbedingung ist ung\xFCltig: rest"},
      {"unresolved column", u"Menge > 6", -14, "\"Menge\" ist kein Datenfeld"},
      {"condition that does not compile", u"Amount ?? 6", KdbCursorBadCondition, ""},
  };
  for (const Case& c : cases) {
    FSession->Services().ClearError();
    EXPECT_EQ(cursor->SetFilter(c.Text, 1), c.Result) << c.Name;
    if (!c.Message.empty()) {
      EXPECT_EQ(FSession->Services().GetErrorMessage(), c.Message) << c.Name;
    }
    if (c.Result == -7) {
      EXPECT_EQ(FSession->Services().ErrorSource(), "  rest") << c.Name;
      // Positions count from 1 within the error's own line, so rest after two blanks stands at 3.
      EXPECT_EQ(FSession->Services().ErrorPos(), 3) << c.Name;
    }
    EXPECT_EQ(services.LiveParsers, 0) << c.Name;
    EXPECT_EQ(services.LiveConditions, 0) << c.Name;
    EXPECT_FALSE(solver->SetStrictTyping(false)) << c.Name;
  }
  // The cursor's accessor survived every path.
  EXPECT_EQ(cursor->MoveFirst(), 1);
}

TEST_F(CursorTest, LockRefusalsGive47And31AndChangeNothing) {
  AddRows(SearchLetters);
  auto cursor = NewCursor();
  cursor->OwnMarks().Add(2);
  // The table's kept lock goes, so that another program can write-lock it.
  ReleaseKeptLock(*FSession, *FTable);
  TChildProcess child([&](TChildProcess& Self) {
    return RunTableChild(Self, FLanguage.Core(), FSession->Location(), "T.dat",
                         [](TTableEnvironment&, std::unique_ptr<TKdbTable>& Table, const std::string& Command,
                            std::istringstream&) -> std::string {
                           if (Command == "write") return std::to_string(Table->BeginWrite());
                           return "unknown " + Command;
                         });
  });
  // The exchange fixes the order: the child has opened the table and its BeginWrite has returned 0
  // before the cursor tries a lock.
  ASSERT_EQ(child.Receive(), "open");
  child.Send("write");
  ASSERT_EQ(child.Receive(), "0");

  TKdbBookmarkList list(KdbCursorMarkCapacity);
  EXPECT_EQ(cursor->MarkRecords(Condition(u"Amount > 1"), 1, nullptr, list, {}), KdbCursorNotReadable);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(cursor->NextMarked(1, true), KdbCursorNotLockable);
  EXPECT_EQ(cursor->DeleteMarked({}), KdbCursorNotLockable);
  EXPECT_EQ(cursor->ReplaceAll(u"Amount > 1", u"Amount := 0", {}), KdbCursorNotLockable);
  EXPECT_EQ(cursor->SetFilterText(u"Amount > 1", 1), KdbCursorNotReadable);
  // A refused BeginRead returns before the matching EndRead is set up, so the count neither rises
  // nor falls below 0.
  EXPECT_EQ(FTable->GetReadLockCount(), 0);
  EXPECT_EQ(FTable->GetWriteLockCount(), 0);
  // The flags were already changed when the lock was refused, and are put back on that path as
  // well.
  EXPECT_EQ(FSession->Services().CollateFlags(), 1);
  child.Send("exit");
  child.Wait();
}

}  // namespace
