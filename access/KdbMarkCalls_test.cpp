/*
 * Drives the flat mark, search, link and assignment calls by cursor handle and checks both the
 * returned code and the state left behind, which is read back through the cursor or the table. The
 * local tests work on the nine records of Kunde, the relation tests add Artikel and its table of
 * pairs, one test swaps in a remote session that logs its calls, and the last lets a child process
 * hold a write lock. Steps inside a test build on each other, so marks, order and position carry
 * over from one check to the next. ProgressCalls is shared by the whole program and has to be
 * cleared before a test looks at it.
 */
#include "access/KdbMarkCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "access/KdbRemoteSession.h"
#include "access/tests/support/MarksFixture.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "engine/tests/support/TableChild.h"
#include "foundation/SessionList.h"
#include "foundation/tests/support/LanguageDoubles.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"

namespace {

// What the progress callback was told, call by call.
std::vector<std::pair<int32_t, int32_t>> ProgressCalls;
// The callback gets no context argument, so its calls can only be collected in the shared
// ProgressCalls. The answer 0 lets the walk go on.
int16_t RecordProgress(int32_t Done, int32_t Total) {
  ProgressCalls.emplace_back(Done, Total);
  return 0;
}
// Asks to stop once two keys are walked.
int16_t StopAfterTwo(int32_t Done, int32_t) { return Done >= 2 ? 1 : 0; }

// Record numbers of Kunde in the order of "ByOrt" (Aachen 2 5, Bonn 1 3 6,
// Celle 4 8, Dorf 7, Emden 9).
const std::vector<int32_t> TownOrder = {2, 5, 1, 3, 6, 4, 8, 7, 9};

TEST_F(MarkCallsTest, MarksAreAddedToggledAskedForAndCleared) {
  // 0 and -3 name no record and the second 5 is a repeat, so five numbers leave two marks, kept in
  // the order given and not sorted.
  const int32_t numbers[] = {5, 0, -3, 7, 5};
  EXPECT_EQ(KdbMarkRecords(FCursor, numbers, 5), 0);
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{5, 7}));
  // A number marked already stays marked once.
  const int32_t again[] = {7, 2};
  EXPECT_EQ(KdbMarkRecords(FCursor, again, 2), 0);
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{5, 7, 2}));
  // A nil list is answered with 0 even with a count of 3; the mark lists compared further down
  // show that it added nothing.
  EXPECT_EQ(KdbMarkRecords(FCursor, nullptr, 3), 0);

  // Record 7 is marked and becomes the current one, so the rows asking for 0 and -1 must answer 1.
  // Record 12 lies past the nine records and gives a plain 0, not an error.
  ASSERT_EQ(CursorOf(FCursor).GotoRecNo(7), 7);
  struct Case {
    int32_t RecordNo;
    TKdbResult Marked;
  } cases[] = {{5, 1}, {6, 0}, {0, 1}, {-1, 1}, {12, 0}};
  for (const Case& c : cases) EXPECT_EQ(KdbIsMarked(FCursor, c.RecordNo), c.Marked) << c.RecordNo;

  // The current record 7 is unmarked, then marked again at the end.
  EXPECT_EQ(KdbToggleMark(FCursor), 0);
  EXPECT_EQ(KdbIsMarked(FCursor, 0), 0);
  // Taking 7 out of the middle keeps the order of the others. Marking it again appends it, so its
  // old place is not restored: 5 7 2 becomes 5 2 and then 5 2 7.
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{5, 2}));
  EXPECT_EQ(KdbToggleMark(FCursor), 0);
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{5, 2, 7}));

  EXPECT_EQ(KdbClearMarks(FCursor), 0);
  EXPECT_EQ(KdbGetMarkCount(FCursor), 0);
  EXPECT_EQ(KdbIsMarked(FCursor, 0), 0);
}

TEST_F(MarkCallsTest, NextMarkedStepsFromMarkToMarkInTheCursorsOrder) {
  // Without any mark the call gives up at once, even when it is told to begin at the first record.
  EXPECT_EQ(KdbNextMarked(FCursor, 1, 1), KdbCursorNoRecord);
  // The marks are set as 6, 3, 8, but the steps must visit 3, 6, 8: the cursor's order decides,
  // not the order of marking.
  const int32_t numbers[] = {6, 3, 8};
  ASSERT_EQ(KdbMarkRecords(FCursor, numbers, 3), 0);
  struct Step {
    int32_t Direction;
    uint8_t FromStart;
    TKdbResult Result;
    int32_t RecNo;
  } steps[] = {{1, 1, 1, 3}, {1, 0, 1, 6}, {1, 0, 1, 8}, {1, 0, KdbCursorNoRecord, 0}, {-1, 1, 1, 8},
               {-5, 0, 1, 6}};
  // The rows run on one cursor, each starting where the one before ended. The last one goes back
  // from 8 to 6 with a Direction of -5: only the sign counts, since five marks back there would be
  // none.
  for (const Step& s : steps) {
    EXPECT_EQ(KdbNextMarked(FCursor, s.Direction, s.FromStart), s.Result) << s.Direction << " " << int(s.FromStart);
    // The 0 in the row without a hit is no expected position; the record number is compared only
    // after a mark was found.
    if (s.Result > 0) {
      EXPECT_EQ(CursorOf(FCursor).GetRecNo(), s.RecNo);
    }
  }
  // In town order the first mark is 3 (Bonn) and the last 8 (Celle).
  ASSERT_EQ(CursorOf(FCursor).SetIndex("ByOrt", false), 0);
  EXPECT_EQ(KdbNextMarked(FCursor, 1, 1), 1);
  EXPECT_EQ(CursorOf(FCursor).GetRecNo(), 3);
  EXPECT_EQ(KdbNextMarked(FCursor, -1, 1), 1);
  EXPECT_EQ(CursorOf(FCursor).GetRecNo(), 8);
}

TEST_F(MarkCallsTest, TheMarkFilterShowsTheMarksSortedByTheirExpression) {
  const int32_t numbers[] = {1, 4, 2, 9};
  ASSERT_EQ(KdbMarkRecords(FCursor, numbers, 4), 0);
  // The towns of 1, 4, 2, 9 are Bonn, Celle, Aachen, Emden, so sorting by Ort gives 2, 1, 4, 9.
  // The list itself is reordered, as the next check reads it back.
  EXPECT_EQ(KdbSortMarks(FCursor, "Ort"), 0) << Message(FSession);
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{2, 1, 4, 9}));
  // An unknown name comes back as the negated message number, and the marks keep the order of the
  // last sort that worked.
  EXPECT_EQ(KdbSortMarks(FCursor, "Nichts"), -KdbErrorUnknownName) << Message(FSession);
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{2, 1, 4, 9}));

  // No order has been saved yet, so there is nothing to go back to and switching off is refused.
  EXPECT_EQ(KdbSetMarkFilter(FCursor, 0), KdbCursorBadOrder);
  EXPECT_EQ(KdbSetMarkFilter(FCursor, 1), 0);
  TKdbCursor& cursor = CursorOf(FCursor);
  EXPECT_EQ(cursor.GetRecordCount(), 4);
  std::vector<int32_t> shown;
  // A move past the last record returns a negative result, which ends the loop. The walk has to
  // follow the mark list, as record order would give 1, 2, 4, 9.
  for (TKdbResult moved = cursor.MoveFirst(); moved >= 0; moved = cursor.MoveBy(1)) shown.push_back(cursor.GetRecNo());
  EXPECT_EQ(shown, (std::vector<int32_t>{2, 1, 4, 9}));
  EXPECT_EQ(KdbSetMarkFilter(FCursor, 0), 0);
  // Switching off brings all nine records back but does not touch the marks or their sorted order.
  EXPECT_EQ(cursor.GetRecordCount(), 9);
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{2, 1, 4, 9}));
}

TEST_F(MarkCallsTest, DeletingTheMarksDeletesEachMarkedRecordOnce) {
  // Marking 2 twice must not delete the record renumbered into its place.
  const int32_t numbers[] = {2, 5, 2};
  ASSERT_EQ(KdbMarkRecords(FCursor, numbers, 3), 0);
  ProgressCalls.clear();
  EXPECT_EQ(KdbDeleteMarked(FCursor, RecordProgress, 0), 0) << Message(FSession);
  EXPECT_EQ(TableOf(FKunde).GetRecordCount(), 7);
  std::vector<std::string> left;
  // A deletion can give a record another number, so the survivors are known by their Nr in column
  // 1 and sorted before they are compared.
  for (int32_t recNo = 1; recNo <= 7; ++recNo) left.push_back(Field(FKunde, recNo, 1));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"1", "3", "4", "6", "7", "8", "9"}));
  ASSERT_FALSE(ProgressCalls.empty());
  // The total announced is 2 and not 3, because the repeated 2 never became a second mark.
  EXPECT_EQ(ProgressCalls.front(), (std::pair<int32_t, int32_t>{0, 2}));
}

TEST_F(MarkCallsTest, DuplicatesAreMarkedOnlyOnAnIndexThatHoldsEqualKeys) {
  const int32_t numbers[] = {4};
  // This mark shows whether a call replaces the list or leaves it alone. It survives the call in
  // record order and is gone after the one by town, where 4 is the first of the Celle records and
  // so no duplicate.
  ASSERT_EQ(KdbMarkRecords(FCursor, numbers, 1), 0);
  // Record order: nothing happens.
  EXPECT_EQ(KdbMarkDuplicates(FCursor, RecordProgress), 0);
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{4}));

  ASSERT_EQ(CursorOf(FCursor).SetIndex("ByOrt", false), 0);
  ProgressCalls.clear();
  // The runs are 2 5, then 1 3 6, then 4 8; leaving out the first of each gives 5, 3, 6, 8, hence
  // the count 4.
  EXPECT_EQ(KdbMarkDuplicates(FCursor, RecordProgress), 4);
  // Each run's records after its first, in key order.
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{5, 3, 6, 8}));
  ASSERT_GE(ProgressCalls.size(), 2u);
  // Progress counts keys: a call with 0 of 9 comes before the walk and one with 9 of 9 closes it.
  EXPECT_EQ(ProgressCalls.front(), (std::pair<int32_t, int32_t>{0, 9}));
  EXPECT_EQ(ProgressCalls.back(), (std::pair<int32_t, int32_t>{9, 9}));
  EXPECT_EQ(KdbMarkDuplicates(FCursor, nullptr), 4);
  // An answer of 1 stops the walk; the marks found so far stay.
  EXPECT_EQ(KdbMarkDuplicates(FCursor, StopAfterTwo), 1);
  // The two keys walked are those of 2 and 5, both Aachen, so only 5 is marked. The four marks of
  // the call before are replaced, not added to.
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{5}));
  // A full walk puts the four marks back, so that the check on the unique index can show them
  // unchanged.
  EXPECT_EQ(KdbMarkDuplicates(FCursor, nullptr), 4);

  // A unique index keeps its keys distinct.
  ASSERT_GE(TableOf(FKunde).AddIndex("ByNr", u"Nr", {}, 0, true), 0) << Message(FSession);
  ASSERT_EQ(CursorOf(FCursor).SetIndex("ByNr", false), 0);
  EXPECT_EQ(KdbMarkDuplicates(FCursor, nullptr), 0);
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{5, 3, 6, 8}));
}

TEST_F(MarkCallsTest, RecordsAreComparedInTheCursorsOrderAndTheCursorStays) {
  TKdbCursor& cursor = CursorOf(FCursor);
  // Record 7 is in none of the pairs compared by town below, so a comparison that left the cursor
  // on one of its records would show up.
  ASSERT_EQ(cursor.GotoRecNo(7), 7);
  struct Case {
    const char* Name;
    const char* Index;
    int32_t RecNo1, RecNo2;
    TKdbResult Result;
  };
  // With no index name and no order set, the record numbers decide: 9 against 4 gives 2 (after),
  // the reverse 0 (before).
  const Case byNumber[] = {{"record order", "", 9, 4, 2}, {"record order", "", 4, 9, 0}, {"same", "", 4, 4, 1}};
  for (const Case& c : byNumber) EXPECT_EQ(KdbCompareRecords(FCursor, c.Index, c.RecNo1, c.RecNo2), c.Result) << c.Name;

  ASSERT_EQ(cursor.SetIndex("ByOrt", false), 0);
  // The position is set again after the change of order, so the checks in the loop do not depend
  // on where SetIndex leaves the cursor.
  ASSERT_EQ(cursor.GotoRecNo(7), 7);
  // In town order record 2 stands first and record 1 third, so 1 against 2 gives 2. Equal towns
  // fall back on the record number: 3 comes before 6. A record that does not exist counts as
  // standing before one that does, which is why 40 gives 0 as the first and 2 as the second. Only
  // an unknown index is an error.
  const Case byTown[] = {{"Bonn before Aachen", "ByOrt", 1, 2, 2},
                         {"Aachen before Celle", "ByOrt", 5, 4, 0},
                         {"equal towns by number", "ByOrt", 3, 6, 0},
                         {"equal towns by number", "ByOrt", 6, 1, 2},
                         {"same record", "ByOrt", 8, 8, 1},
                         {"first not there", "ByOrt", 40, 1, 0},
                         {"second not there", "ByOrt", 1, 40, 2},
                         {"unknown index", "Nix", 1, 2, KdbCursorNoIndex}};
  for (const Case& c : byTown) {
    EXPECT_EQ(KdbCompareRecords(FCursor, c.Index, c.RecNo1, c.RecNo2), c.Result) << c.Name;
    EXPECT_EQ(cursor.GetRecNo(), 7) << c.Name;
  }

  const int32_t numbers[] = {9, 2, 5};
  ASSERT_EQ(KdbMarkRecords(FCursor, numbers, 3), 0);
  ASSERT_EQ(KdbSetMarkFilter(FCursor, 1), 0);
  // The filter shows the marks in town order: 2, 5, 9.
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{2, 5, 9}));
  // Under the filter the place in the mark list decides: 9 is third and 2 first, giving 2, while 5
  // stands before 9, giving 0.
  const Case byMarks[] = {{"marks", "", 9, 2, 2}, {"marks", "", 5, 9, 0}, {"marks", "", 2, 2, 1}};
  for (const Case& c : byMarks) EXPECT_EQ(KdbCompareRecords(FCursor, c.Index, c.RecNo1, c.RecNo2), c.Result) << c.Name;
}

TEST_F(MarkCallsTest, KeysAreLocatedExactlyOrAtTheNextKey) {
  TKdbCursor& cursor = CursorOf(FCursor);
  struct Case {
    const char* Name;
    const char* Index;
    std::u16string Key;
    uint8_t FlagIn;
    TKdbResult Result;
    uint8_t FlagOut;
    int32_t RecNo;
  };
  // Equal keys lie in record number order, so Celle finds 4 and not 8. Bremen falls between Bonn
  // and Celle: asked for exactly it finds nothing, asked for the nearest it lands on 4 with the
  // flag set to 0. Zeven lies behind Emden, the last key, so there is no record to go to.
  const Case cases[] = {
      {"exact", "ByOrt", u"Celle", 1, 4, 1, 4},
      {"exact, not there", "ByOrt", u"Bremen", 1, 0, 0, 4},
      {"nearest, equal", "ByOrt", u"Bonn", 0, 1, 1, 1},
      {"nearest", "ByOrt", u"Bremen", 0, 4, 0, 4},
      {"nearest, past the end", "ByOrt", u"Zeven", 0, 0, 0, 4},
      {"unknown index: the flag untouched", "Nix", u"Bonn", 7, KdbCursorNoIndex, 7, 4},
  };
  // All rows use the same cursor. Where nothing is found, the expected position is the one left by
  // an earlier row, which proves that a miss does not move the cursor.
  for (const Case& c : cases) {
    uint8_t flag = c.FlagIn;
    EXPECT_EQ(KdbLocateKey(FCursor, c.Index, c.Key.c_str(), &flag), c.Result) << c.Name;
    EXPECT_EQ(flag, c.FlagOut) << c.Name;
    EXPECT_EQ(cursor.GetRecNo(), c.RecNo) << c.Name;
  }
  // The flag may be nil when the caller does not care whether the key was equal.
  EXPECT_EQ(KdbLocateKey(FCursor, "ByOrt", u"Dorf", nullptr), 7);

  // The key of a record buffer: that of record 9 finds record 9.
  std::vector<uint8_t> record(size_t(cursor.GetRecordSize()));
  ASSERT_EQ(cursor.GotoRecNo(9), 9);
  ASSERT_EQ(cursor.GetRecord(record), 0);
  // The cursor leaves record 9 once its buffer is copied, so the 9 found below can only come from
  // the key in the buffer and not from the current record.
  ASSERT_EQ(cursor.GotoRecNo(1), 1);
  uint8_t flag = 1;
  EXPECT_EQ(KdbLocateRecordKey(FCursor, "ByOrt", record.data(), &flag), 9);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(KdbLocateRecordKey(FCursor, "Nix", record.data(), &flag), KdbCursorNoIndex);
}

TEST_F(MarkCallsTest, TheKeyTextIsThatOfTheOrdersIndex) {
  char buffer[16];
  ASSERT_EQ(CursorOf(FCursor).GotoRecNo(5), 5);
  // Record order has no index and so no key; the text is empty, but the call still succeeds.
  EXPECT_EQ(KdbGetKeyText(FCursor, buffer, 15), 0);
  EXPECT_STREQ(buffer, "");
  ASSERT_EQ(CursorOf(FCursor).SetIndex("ByOrt", false), 0);
  ASSERT_EQ(CursorOf(FCursor).GotoRecNo(5), 5);
  EXPECT_EQ(KdbGetKeyText(FCursor, buffer, 15), 0);
  EXPECT_STREQ(buffer, "Aachen");
  // MaxLen counts characters without the closing zero: 3 yields "Aac" in four bytes, and 15 is the
  // most that a buffer of 16 can take.
  EXPECT_EQ(KdbGetKeyText(FCursor, buffer, 3), 0);
  EXPECT_STREQ(buffer, "Aac");
}

TEST_F(MarkCallsTest, AnSqlFilterMarksItsHitsAndAnEmptyOneEndsIt) {
  TKdbCursor& cursor = CursorOf(FCursor);
  EXPECT_EQ(KdbSetFilter(FCursor, u"Ort = 'Bonn'", 1), 0) << Message(FSession);
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{1, 3, 6}));
  // The condition is kept: a new hit is marked when the view is rebuilt.
  ASSERT_EQ(AddRow(FKunde, {"10", "Kunde 10", "Bonn"}), 10);
  // Both calls are needed: the view is declared stale, then the refresh rebuilds it, and the
  // rebuild runs the kept condition again and picks up the new record 10.
  cursor.InvalidateView();
  cursor.Refresh(false);
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{1, 3, 6, 10}));

  EXPECT_EQ(KdbSetFilter(FCursor, u"", 1), 0);
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{1, 3, 6, 10}));
  // With the marks cleared, a rebuild shows whether the condition is really gone. Were it still
  // kept, 1, 3, 6 and 10 would be marked again.
  ASSERT_EQ(KdbClearMarks(FCursor), 0);
  cursor.InvalidateView();
  cursor.Refresh(false);
  EXPECT_EQ(Marks(FCursor), std::vector<int32_t>{});
  EXPECT_EQ(KdbSetFilter(FCursor, nullptr, 1), 0);

  // A syntax error, an unknown name and a column without a comparison all end in the same result;
  // the call does not tell them apart.
  const char16_t* faulty[] = {u"Ort = = 'Bonn'", u"Menge > 3", u"Ort"};
  for (const char16_t* text : faulty) EXPECT_EQ(KdbSetFilter(FCursor, text, 1), KdbCursorBadCondition);
}

TEST_F(MarkCallsTest, ASearchByConditionMarksItsHitsOrRefusesAFaultyText) {
  ProgressCalls.clear();
  EXPECT_EQ(KdbFindByCondition(FCursor, u"Nr > 6", KdbSearchAdd, RecordProgress), 3) << Message(FSession);
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{7, 8, 9}));
  EXPECT_FALSE(ProgressCalls.empty());
  // The count returned is that of the hits, 8 and 9, and not of the marks that remain. Removing
  // them leaves only 7.
  EXPECT_EQ(KdbFindByCondition(FCursor, u"Nr > 7", KdbSearchRemove, nullptr), 2);
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{7}));
  // A condition that does not compile is refused before any mark is changed.
  EXPECT_EQ(KdbFindByCondition(FCursor, u"Nr >", KdbSearchAdd, nullptr), KdbCursorBadCondition);
  EXPECT_EQ(Marks(FCursor), (std::vector<int32_t>{7}));
}

TEST_F(MarkCallsTest, AssignmentListsRunOnTheCurrentRecordOrOnEveryHit) {
  TKdbCursor& cursor = CursorOf(FCursor);
  ASSERT_EQ(cursor.GotoRecNo(4), 4);
  // The right side reads the old value of the record: Nr was 4 and becomes 40.
  EXPECT_EQ(KdbReplaceCurrent(FCursor, "Name := 'Neu', Nr := Nr * 10"), 0) << Message(FSession);
  EXPECT_EQ(Field(FKunde, 4, 2), "Neu");
  EXPECT_EQ(Field(FKunde, 4, 1), "40");
  EXPECT_EQ(Field(FKunde, 3, 2), "Kunde 3");
  EXPECT_EQ(cursor.GetRecNo(), 4);

  // A list that does not compile is message 87; one that fails to run keeps
  // the solver's message.  The record stays as it was.
  struct Case {
    const char* Text;
    int32_t Message;
  } cases[] = {{"Unbekannt := 1", KdbErrorAccessInvalid},
               {"Name := 'x", KdbErrorAccessInvalid},
               {"Name := 'x', Nr := 'abc'", KdbErrorTypeMismatch},
               {"Nr := 1 / 0", KdbErrorDivisionByZero}};
  // The first two texts fail to compile, the last two fail while running. In the third the
  // assignment to Name is valid and comes first, yet Name must still read "Neu": a list takes
  // effect as a whole or not at all.
  for (const Case& c : cases) {
    EXPECT_EQ(KdbReplaceCurrent(FCursor, c.Text), KdbCursorBadAssignments) << c.Text;
    // The error state holds the message number negated.
    EXPECT_EQ(Local(FSession).Services().ErrorCode(), -c.Message) << c.Text << ": " << Message(FSession);
    EXPECT_EQ(Field(FKunde, 4, 2), "Neu") << c.Text;
    EXPECT_EQ(Field(FKunde, 4, 1), "40") << c.Text;
  }
  EXPECT_EQ(Field(FKunde, 4, 2), "Neu");

  // The condition picks 1, 3 and 6, the Bonn records, and the result counts the records changed.
  // Record 2 in Aachen keeps its name.
  EXPECT_EQ(KdbReplaceAll(FCursor, "Name := 'Bonner'", "Ort = 'Bonn'", nullptr, 0), 3) << Message(FSession);
  for (int32_t recNo : {1, 3, 6}) EXPECT_EQ(Field(FKunde, recNo, 2), "Bonner") << recNo;
  EXPECT_EQ(Field(FKunde, 2, 2), "Kunde 2");
}

TEST_F(MarkCallsTest, EveryCallRefusesAHandleThatNamesNoCursor) {
  uint8_t flag = 0;
  int32_t marks[4];
  char text[8];
  // Lambdas without captures convert to plain function pointers, so calls with different arguments
  // fit in one table. The four calls that need a local buffer or flag cannot be written that way
  // and are made separately in the loop below.
  const std::vector<std::pair<const char*, TKdbResult (*)(TKdbCursorHandle)>> calls = {
      {"MarkRecords", [](TKdbCursorHandle C) { const int32_t n[] = {1}; return KdbMarkRecords(C, n, 1); }},
      {"GetMarkCount", [](TKdbCursorHandle C) { return KdbGetMarkCount(C); }},
      {"ToggleMark", [](TKdbCursorHandle C) { return KdbToggleMark(C); }},
      {"ClearMarks", [](TKdbCursorHandle C) { return KdbClearMarks(C); }},
      {"IsMarked", [](TKdbCursorHandle C) { return KdbIsMarked(C, 0); }},
      {"NextMarked", [](TKdbCursorHandle C) { return KdbNextMarked(C, 1, 1); }},
      {"SortMarks", [](TKdbCursorHandle C) { return KdbSortMarks(C, "Ort"); }},
      {"SetMarkFilter", [](TKdbCursorHandle C) { return KdbSetMarkFilter(C, 1); }},
      {"DeleteMarked", [](TKdbCursorHandle C) { return KdbDeleteMarked(C, nullptr, 0); }},
      {"MarkDuplicates", [](TKdbCursorHandle C) { return KdbMarkDuplicates(C, nullptr); }},
      {"SetFilter", [](TKdbCursorHandle C) { return KdbSetFilter(C, u"Nr = 1", 1); }},
      {"FindByCondition", [](TKdbCursorHandle C) { return KdbFindByCondition(C, u"Nr = 1", 1, nullptr); }},
      {"CompareRecords", [](TKdbCursorHandle C) { return KdbCompareRecords(C, "", 1, 2); }},
      {"LinkToMaster", [](TKdbCursorHandle C) { return KdbLinkToMaster(C, 1, 1, "", ""); }},
      {"OpenRelationCursor", [](TKdbCursorHandle C) { return KdbOpenRelationCursor(C, nullptr, "R"); }},
      {"UpdateRelationLink", [](TKdbCursorHandle C) { return KdbUpdateRelationLink(C, 1, 0, 2); }},
      {"ReplaceCurrent", [](TKdbCursorHandle C) { return KdbReplaceCurrent(C, "Nr := 1"); }},
      {"ReplaceAll", [](TKdbCursorHandle C) { return KdbReplaceAll(C, "Nr := 1", "Nr = 1", nullptr, 0); }},
  };
  // A handle is the session number times 256 plus the cursor number, so 512 has a session part of
  // 2 and a cursor part of 0. No cursor was opened under 77.
  for (const TKdbCursorHandle handle : {0, -1, 77, 512}) {
    for (const auto& [name, call] : calls) EXPECT_EQ(call(handle), KdbErrInvalidCursor) << name << " " << handle;
    EXPECT_EQ(KdbGetMarks(handle, marks), KdbErrInvalidCursor) << handle;
    EXPECT_EQ(KdbLocateKey(handle, "ByOrt", u"Bonn", &flag), KdbErrInvalidCursor) << handle;
    // The nil record must not matter here, because the handle is judged first.
    EXPECT_EQ(KdbLocateRecordKey(handle, "ByOrt", nullptr, &flag), KdbErrInvalidCursor) << handle;
    EXPECT_EQ(KdbGetKeyText(handle, text, 7), KdbErrInvalidCursor) << handle;
  }
  // Nothing reached the cursor that is open.
  EXPECT_EQ(KdbGetMarkCount(FCursor), 0);
}

// Artikel with the Relation column Kaeufer to Kunde and its relation table
// Kaeufer.rel open beside it; a cursor "A" on Artikel, two articles.
class RelationCallsTest : public MarkCallsTest {
protected:
  void SetUp() override {
    // The base set-up comes first: it provides the session the tables below are added to.
    MarkCallsTest::SetUp();
    FArtikel = AddTable(FSession, "Artikel", 5,
                        {{"Id", ctRecordId, 1}, {"Name", ctString, 20}, {"Kaeufer", ctRelation, 0, 0, "Kunde"}});
    ASSERT_GT(FArtikel, 0);
    // The relation table has to be open too, since KdbOpenRelationCursor opens its cursor on the
    // table number kept in the column.
    const int32_t pairs = Local(FSession).OpenTable("Kaeufer.rel", u"", KdbOpenEverything, false, false, false);
    ASSERT_GT(pairs, 0) << Message(FSession);
    // OpenTable returns a number that counts within its session; the session number is joined to
    // it to make a handle that the other helpers accept.
    FPairs = int16_t(KdbMakeRelationHandle(FSession, pairs));
    // The Id is left empty for the table to fill in. The tests rely on Tisch getting 1 and Stuhl
    // 2.
    ASSERT_EQ(AddRow(FArtikel, {"", "Tisch"}), 1);
    ASSERT_EQ(AddRow(FArtikel, {"", "Stuhl"}), 2);
    FArticles = Open(FArtikel, "A");
  }
  // The pairs a relation cursor shows, in its order.
  std::vector<std::pair<int32_t, int32_t>> Shown(int16_t Cursor) {
    TKdbCursor& cursor = CursorOf(Cursor);
    TKdbRelation& relation = *cursor.GetRelation();
    std::vector<std::pair<int32_t, int32_t>> pairs;
    // The walk moves the cursor and does not put it back. It stops at the first negative result,
    // so an empty range gives an empty list.
    for (TKdbResult moved = cursor.MoveFirst(); moved >= 0; moved = cursor.MoveBy(1)) {
      const TKdbBytes record = cursor.Accessor().GetRecordBuffer();
      pairs.emplace_back(relation.GetBlobNo(record, 1), relation.GetBlobNo(record, 2));
    }
    return pairs;
  }
  // Counts the pairs of all owners, whatever range a cursor shows.
  int32_t PairCount() { return TableOf(FPairs).GetRecordCount(); }

  int16_t FArtikel = 0;
  int16_t FPairs = 0;
  int16_t FArticles = 0;
};

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(RelationCallsTest, ARelationCursorShowsThePairsOfItsRecordAndKeepsThem) {
  ASSERT_EQ(CursorOf(FArticles).GotoRecNo(1), 1);
  // With a nil record the owner is the current one, Tisch with RecordId 1.
  const TKdbResult first = KdbOpenRelationCursor(FArticles, nullptr, "Kaeufer");
  ASSERT_GT(first, 0) << Message(FSession);
  TKdbCursor& cursor = CursorOf(int16_t(first));
  EXPECT_EQ(cursor.Accessor().Name(), "RelTable_Access");
  EXPECT_EQ(cursor.GetRelation(), &TableOf(FPairs));
  // The parent and the relation mark are set after opening, so they are checked apart from the
  // handle.
  EXPECT_EQ(cursor.ParentCursor(), FArticles);
  EXPECT_TRUE(cursor.IsRelationCursor());
  // An old id of 0 means append, so the three calls add (1, 3), (1, 5) and (1, 7).
  for (int32_t linked : {3, 5, 7})
    EXPECT_EQ(KdbUpdateRelationLink(int16_t(first), 1, 0, linked), 0) << Message(FSession);

  // The second article's buffer, given while the cursor stands on the first.
  std::vector<uint8_t> record(size_t(CursorOf(FArticles).GetRecordSize()));
  ASSERT_EQ(CursorOf(FArticles).GotoRecNo(2), 2);
  ASSERT_EQ(CursorOf(FArticles).GetRecord(record), 0);
  ASSERT_EQ(CursorOf(FArticles).GotoRecNo(1), 1);
  const TKdbResult second = KdbOpenRelationCursor(FArticles, record.data(), "Kaeufer");
  ASSERT_GT(second, 0);
  EXPECT_EQ(KdbUpdateRelationLink(int16_t(second), 2, 0, 4), 0);
  // Four pairs lie in one table, but each cursor is ranged to its own owner id and shows only that
  // owner's.
  EXPECT_EQ(Shown(int16_t(second)), (Pairs{{2, 4}}));
  EXPECT_EQ(Shown(int16_t(first)), (Pairs{{1, 3}, {1, 5}, {1, 7}}));

  struct Step {
    const char* Name;
    int32_t FirstId, OldId, NewId;
    TKdbResult Result;
    Pairs After;
    // All pairs in the table, which is one more than After because (2, 4) of the second article is
    // counted as well.
    int32_t Count;
  };
  // Owner 2 has only the pair with 4, so the search for (2, 5) leaves that owner's keys without a
  // hit and gives -11. For "changed", the walk over the keys of owner 1 passes 3, stops at 5 and
  // writes 6 into that record, so the count stays 4. A new id of 0 deletes and an old id of -1
  // appends.
  const Step steps[] = {
      {"old equal to new", 1, 5, 5, 0, {{1, 3}, {1, 5}, {1, 7}}, 4},
      {"old not there", 1, 4, 6, KdbCursorNoRecord, {{1, 3}, {1, 5}, {1, 7}}, 4},
      {"old of another record", 2, 5, 6, KdbCursorNoRecord, {{1, 3}, {1, 5}, {1, 7}}, 4},
      {"changed", 1, 5, 6, 0, {{1, 3}, {1, 6}, {1, 7}}, 4},
      {"deleted", 1, 3, 0, 0, {{1, 6}, {1, 7}}, 3},
      {"appended", 1, -1, 9, 0, {{1, 6}, {1, 7}, {1, 9}}, 4},
  };
  // Each row starts from the pairs the row before left, so their order matters.
  for (const Step& s : steps) {
    EXPECT_EQ(KdbUpdateRelationLink(int16_t(first), s.FirstId, s.OldId, s.NewId), s.Result) << s.Name;
    EXPECT_EQ(Shown(int16_t(first)), s.After) << s.Name;
    EXPECT_EQ(PairCount(), s.Count) << s.Name;
  }
  EXPECT_EQ(Shown(int16_t(second)), (Pairs{{2, 4}}));
}

TEST_F(RelationCallsTest, ARelationCursorNeedsARecordIdAndARelationColumn) {
  struct Case {
    const char* Name;
    int16_t Cursor;
    const char* Column;
    TKdbResult Result;
  };
  const int16_t plain = Open(AddTable(FSession, "Plain", 5, {{"Nr", ctLongInt}}), "P");
  // The RecordId is checked before the column, so Plain gives that error although its Nr is no
  // Relation column either. An unknown name, a column of another type and a nil name then share
  // one result.
  const Case cases[] = {
      {"no RecordId column", plain, "Nr", KdbErrNoRecordIdColumn},
      {"unknown column", FArticles, "Verkaeufer", KdbCursorBadColumn},
      {"no Relation column", FArticles, "Name", KdbCursorBadColumn},
      {"no name", FArticles, nullptr, KdbCursorBadColumn},
  };
  for (const Case& c : cases) EXPECT_EQ(KdbOpenRelationCursor(c.Cursor, nullptr, c.Column), c.Result) << c.Name;
  // No cursor was left open by the refusals.
  EXPECT_EQ(KdbOpenCursor(FKunde, "Next"), plain + 1);
  // Without its relation table open the column leads nowhere.
  const int16_t stock =
      Open(AddTable(FSession, "Lager", 5, {{"Id", ctRecordId, 1}, {"Teile", ctRelation, 0, 0, "Kunde"}}), "L");
  // Teile passes the column checks, so this failure comes from opening the cursor and is handed on
  // unchanged.
  EXPECT_EQ(KdbOpenRelationCursor(stock, nullptr, "Teile"), KdbErrInvalidRelation);
}

TEST_F(RelationCallsTest, RelationLinksAreKeptOnlyInARelationTable) {
  // One call asks to append, the other to change a pair. Both are refused because the first two
  // columns are not both link columns, before a record is created or looked up.
  EXPECT_EQ(KdbUpdateRelationLink(FCursor, 1, 0, 2), KdbCursorBadColumn);
  EXPECT_EQ(KdbUpdateRelationLink(FArticles, 1, 3, 2), KdbCursorBadColumn);
  EXPECT_EQ(TableOf(FKunde).GetRecordCount(), 9);
  EXPECT_EQ(Field(FKunde, 1, 2), "Kunde 1");
}

TEST_F(MarkCallsTest, ACursorIsLinkedToAMasterOfItsOwnSessionOnly) {
  const int16_t auftrag = AddTable(FSession, "Auftrag", 5, {{"Nr", ctLongInt}, {"KundeNr", ctLongInt}});
  ASSERT_GT(auftrag, 0);
  for (const auto& [nr, kunde] : std::vector<std::pair<int, int>>{{1, 2}, {2, 3}, {3, 2}, {4, 2}})
    AddRow(auftrag, {std::to_string(nr), std::to_string(kunde)});
  const int16_t orders = Open(auftrag, "Orders");
  // Master record 2 has Nr 2, which orders 1, 3 and 4 carry, so three records are shown. Master
  // record 3 below leaves only order 2.
  EXPECT_EQ(KdbLinkToMaster(orders, FCursor, 2, "$Auftrag[KundeNr]=$Kunde[Nr]", ""), 0) << Message(FSession);
  EXPECT_EQ(CursorOf(orders).GetRecordCount(), 3);
  EXPECT_EQ(KdbLinkToMaster(orders, FCursor, 3, "$Auftrag[KundeNr]=$Kunde[Nr]", "-Nr"), 0) << Message(FSession);
  EXPECT_EQ(CursorOf(orders).GetRecordCount(), 1);

  const int16_t other = OpenFolderSession("db2");
  ASSERT_GT(other, 0);
  const int16_t far = Open(AddTable(other, "Kunde", 5, {{"Nr", ctLongInt}}), "Far");
  struct Case {
    const char* Name;
    int16_t Master;
    const char* LinkText;
    TKdbResult Result;
  };
  // The last three rows carry a well-formed link text, so the refusal must come from the master:
  // its session is compared with the cursor's before the link is tried.
  const Case cases[] = {
      {"faulty link text", FCursor, "$Auftrag[KundeNr]=", KdbErrBadLink},
      {"unknown column", FCursor, "$Auftrag[Kunde]=$Kunde[Nr]", KdbErrBadLink},
      {"master of another session", far, "$Auftrag[KundeNr]=$Kunde[Nr]", KdbErrInvalidCursor},
      {"no master", 200, "$Auftrag[KundeNr]=$Kunde[Nr]", KdbErrInvalidCursor},
      {"remote master", 2 * 256 + 1, "$Auftrag[KundeNr]=$Kunde[Nr]", KdbErrInvalidCursor},
  };
  for (const Case& c : cases) EXPECT_EQ(KdbLinkToMaster(orders, c.Master, 2, c.LinkText, ""), c.Result) << c.Name;
  // The binding kept is the last one made.
  CursorOf(orders).InvalidateView();
  // The rebuild uses the kept binding. One record means that it is still master record 3; the
  // refused calls all named record 2, which would show three.
  CursorOf(orders).Refresh(false);
  EXPECT_EQ(CursorOf(orders).GetRecordCount(), 1);
}

// A remote session that writes down what reaches it.
class TRecordingRemote : public TKdbRemoteSession {
public:
  // Only three calls are overridden below. The others go to the base class, which has no server to
  // reach in this test.
  TRecordingRemote() : TKdbRemoteSession("Kunden@Srv1") {}
  TKdbResult MarkRecords(TKdbCursorHandle Cursor, const int32_t* RecordNumbers, int32_t Count) override {
    // The second number is logged to show that the list itself arrives, so a caller must pass at
    // least two.
    Calls.push_back("MarkRecords " + std::to_string(Cursor) + " " + std::to_string(RecordNumbers[1]) + " " +
                    std::to_string(Count));
    return 0;
  }
  TKdbResult LocateKey(TKdbCursorHandle Cursor, const char* IndexName, const char16_t* KeyText,
                       uint8_t* Flag) override {
    // The flag is logged before it is overwritten, so the test sees the value going in and the
    // value coming out. Neither the flag nor the key text may be nil here.
    Calls.push_back("LocateKey " + std::to_string(Cursor) + " " + IndexName + " " + WideToAnsi(KeyText) + " " +
                    std::to_string(*Flag));
    *Flag = 1;
    return 17;
  }
  TKdbResult LinkToMaster(TKdbCursorHandle Cursor, TKdbCursorHandle Master, int32_t MasterRecordNo,
                          const char* LinkText, const char* IndexText) override {
    Calls.push_back("LinkToMaster " + std::to_string(Cursor) + " " + std::to_string(Master) + " " +
                    std::to_string(MasterRecordNo) + " " + LinkText + " " + IndexText);
    return 0;
  }
  std::vector<std::string> Calls;
};

TEST_F(MarkCallsTest, RemoteCursorsReachTheirSessionWithTheArgumentsAsGiven) {
  auto owned = std::make_unique<TRecordingRemote>();
  // The list takes the session by its base type, so a reference of the concrete type is kept for
  // reading Calls later.
  TRecordingRemote& remote = *owned;
  std::unique_ptr<TKdbSession> session(owned.release());
  const int32_t number = SessionList().Add(session);
  ASSERT_GT(number, 1);
  // Session 2, for example, would give 517 and 521. No such cursors are opened: routing needs only
  // the session part, and the rest is passed on.
  const auto cursor = TKdbCursorHandle(number * 256 + 5);
  const auto master = TKdbCursorHandle(number * 256 + 9);

  const int32_t numbers[] = {4, 8};
  EXPECT_EQ(KdbMarkRecords(cursor, numbers, 2), 0);
  uint8_t flag = 0;
  EXPECT_EQ(KdbLocateKey(cursor, "ByOrt", u"Bonn", &flag), 17);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(KdbLinkToMaster(cursor, master, 3, "$A[B]=$C[D]", "Nr"), 0);
  // A master of another session is refused before anything is sent.
  EXPECT_EQ(KdbLinkToMaster(cursor, FCursor, 3, "$A[B]=$C[D]", "Nr"), KdbErrInvalidCursor);
  // The refusal works both ways: above a remote cursor with a local master, here a local cursor
  // with a remote one.
  EXPECT_EQ(KdbLinkToMaster(FCursor, master, 3, "$A[B]=$C[D]", "Nr"), KdbErrInvalidCursor);
  const std::string c = std::to_string(cursor);
  const std::vector<std::string> calls = {"MarkRecords " + c + " 8 2", "LocateKey " + c + " ByOrt Bonn 0",
                                          "LinkToMaster " + c + " " + std::to_string(master) + " 3 $A[B]=$C[D] Nr"};
  // The whole log is compared, so an extra entry from one of the refused links would fail the
  // test.
  EXPECT_EQ(remote.Calls, calls);
  // What the double leaves alone finds no server.
  EXPECT_EQ(KdbMarkDuplicates(cursor, nullptr), KdbErrServerUnavailable);
  EXPECT_EQ(KdbReplaceAll(cursor, "Nr := 1", "", nullptr, 0), KdbErrServerUnavailable);
}

// Another program write-locks Kunde: marking the duplicates gives -47,
// moving to a mark -31, an assignment list -7, and no lock is left behind.
TEST_F(MarkCallsTest, ATableAnotherProgramWriteLocksRefusesTheReadingCalls) {
  ASSERT_EQ(CursorOf(FCursor).SetIndex("ByOrt", false), 0);
  const int32_t numbers[] = {2};
  ASSERT_EQ(KdbMarkRecords(FCursor, numbers, 1), 0);
  // The cursor is put on record 2 while the table can still be read, because KdbReplaceCurrent
  // needs a current record later on.
  ASSERT_EQ(CursorOf(FCursor).GotoRecNo(2), 2);
  TKdbTable& kunde = TableOf(FKunde);
  // A lock can outlive its last use for a while. Passing a time one idle period ahead releases it
  // now, so that the child can take the write lock.
  kunde.ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  // Declared before the child, whose function captures it by reference.
  TTestLanguageCore core;
  TChildProcess child([&](TChildProcess& Self) {
    return RunTableChild(Self, core, Folder(), "Kunde.dat",
                         [](TTableEnvironment&, std::unique_ptr<TKdbTable>& Table, const std::string& Command,
                            std::istringstream&) -> std::string {
                           if (Command == "lock") return std::to_string(Table->BeginWrite());
                           return "unknown " + Command;
                         });
  });
  ASSERT_EQ(child.Receive(), "open");
  child.Send("lock");
  // The answer has to be awaited: only the "0" from BeginWrite says that the lock is held, and the
  // calls below would otherwise race with it.
  ASSERT_EQ(child.Receive(), "0");
  EXPECT_EQ(KdbNextMarked(FCursor, 1, 1), KdbCursorNotLockable);
  EXPECT_EQ(KdbMarkDuplicates(FCursor, nullptr), KdbCursorNotReadable);
  // The earlier mark on record 2 is gone although the walk never began: the list is emptied even
  // when the read lock is refused.
  EXPECT_EQ(KdbGetMarkCount(FCursor), 0);
  // The record cannot be edited: the list does not run.
  EXPECT_EQ(KdbReplaceCurrent(FCursor, "Name := 'Neu'"), KdbCursorBadAssignments);
  // The list itself compiles, so the refusal comes from running it, and the error state must hold
  // a reason.
  EXPECT_NE(Local(FSession).Services().ErrorCode(), 0);
  // A refused call has to give back what it took, or this process would block others after the
  // failure.
  EXPECT_EQ(kunde.GetReadLockCount(), 0);
  EXPECT_EQ(kunde.GetWriteLockCount(), 0);
  child.Send("exit");
  // The child must have ended, and its lock with it, before the table is read again; only then can
  // the four duplicates be found.
  child.Wait();
  EXPECT_EQ(KdbMarkDuplicates(FCursor, nullptr), 4);
  EXPECT_EQ(Field(FKunde, 2, 2), "Kunde 2");
}

}  // namespace
