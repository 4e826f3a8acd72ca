/*
 * Runs the mark and full-text routines as program text against real tables and checks both the
 * returned value and the marks left behind. RunText gives the result as text, "I 5" for the
 * Integer 5 or "error" with number and message, which separates statuses returned as values from
 * raised errors. One fixture works on marks and arrays over a single table, the second builds a
 * small keyword index from three linked tables, and the last checks CheckNumericArray directly on
 * a solver.
 */
#include "language/routines/KdbMarkRoutines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/values/KdbVars.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "language/solver/tests/support/CoreSolverFixture.h"
#include "language/values/KdbArrayVariable.h"
#include "storage/KdbFulltextResult.h"

namespace {

class MarkRoutinesTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    MakeKunde();
  }
  TKdbBookmarkList& Marks() const { return FSession->GetAccessor(1)->Marks(); }
  // Adds the numbers in the given order without looking for duplicates.
  void SetMarks(std::vector<int32_t> RecNos) {
    Marks().Clear();
    for (int32_t r : RecNos) Marks().Add(r);
  }
  std::vector<int32_t> MarkList() const {
    // Places without a positive number are skipped, and the order of the list is kept, so the
    // tests also fix the order in which marks are added.
    std::vector<int32_t> list;
    for (int32_t i = 0; i < Marks().Size(); ++i)
      if (Marks().GetItem(i) > 0) list.push_back(Marks().GetItem(i));
    return list;
  }
  // The Integer array A holding Values.
  int32_t IntArray(const std::string& Name, const std::vector<int64_t>& Values) {
    // The bound is the highest index, counted from 0, so it is one less than the number of values.
    const int32_t number = DeclareArray(Name, KdbVtInteger, {int32_t(Values.size()) - 1});
    TKdbArrayVariable& array = *Variables().GetArrayVariable(number);
    for (size_t i = 0; i < Values.size(); ++i) {
      TKdbVariant v;
      KdbVarSetInt(v, false, Values[i]);
      EXPECT_EQ(array.SetElementAt(int32_t(i), v), 0);
    }
    return number;
  }
  std::vector<int64_t> IntElements(int32_t Number) {
    TKdbArrayVariable& array = *Variables().GetArrayVariable(Number);
    std::vector<int64_t> values;
    for (int32_t i = 0; i < array.GetItemCount(); ++i) {
      TKdbVariant v;
      EXPECT_EQ(array.GetElementAt(i, v), 0);
      values.push_back(v.VInteger);
    }
    return values;
  }
};

TEST_F(MarkRoutinesTest, SingleMarks) {
  // Record number 0 is returned like any other but marks nothing.
  EXPECT_EQ(RunText("SetMark(1, 0)"), "I 0");
  EXPECT_TRUE(MarkList().empty());
  EXPECT_EQ(RunText("SetMark(1, 5)"), "I 5");
  EXPECT_EQ(RunText("SetMark(1, 5)"), "I 5");
  EXPECT_EQ(MarkList(), (std::vector<int32_t>{5}));
  // One expression tests both answers: 1 * 10 + 0 = 10.
  EXPECT_EQ(RunText("IsMark(1, 5) * 10 + IsMark(1, 6)"), "I 10");
  EXPECT_EQ(RunText("DelMark(1, 5)"), "I 5");
  EXPECT_EQ(RunText("NMarks(1)"), "I 0");
  SetMarks({2, 3});
  EXPECT_EQ(RunText("DelMarks(1)"), "I 1");
  EXPECT_EQ(RunText("NMarks(1)"), "I 0");
  // A checking pass marks nothing.
  EXPECT_EQ(RunText("SetMark(1, 7)", 0), "I 7");
  // The call before still returned 7, so this list is what shows that nothing was done.
  EXPECT_TRUE(MarkList().empty());
}

TEST_F(MarkRoutinesTest, ArraysAndMarks) {
  // Each case gives the array and marks before the call, the result, and both again afterwards,
  // because NotMarks and GetMarks change the array as well.
  const struct {
    const char* Text;
    std::vector<int64_t> Array;
    std::vector<int32_t> Marks;
    const char* Expected;
    std::vector<int32_t> MarksAfter;
    std::vector<int64_t> ArrayAfter;
  } cases[] = {
      {"NotMarks(1, A)", {3, 5, 7, 0}, {5, 9}, "I 0", {3, 7}, {3, -1, 7, 0}},
      {"AndMarks(1, A)", {3, 5}, {5, 9}, "I 0", {5}, {3, 5}},
      {"PutMarks(1, A)", {3, 5, 0, 8}, {5, 9}, "I 0", {5, 9, 3}, {3, 5, 0, 8}},
      {"GetMarks(1, A)", {0, 0, 0}, {4, 2}, "I 0", {4, 2}, {4, 2, 0}},
      // A 0 ends the marks, so that PutMarks of the array takes no older
      // elements.
      {"GetMarks(1, A)", {7, 8, 9, 6}, {4, 2}, "I 0", {4, 2}, {4, 2, 0, 6}},
      {"GetMarks(1, A)", {7, 8}, {4, 2}, "I 0", {4, 2}, {4, 2}},
  };
  int32_t n = 0;
  for (const auto& c : cases) {
    // Every case declares an array under a new name, since the ones before it are still declared
    // in the session.
    const std::string name = "A" + std::to_string(++n);
    const int32_t number = IntArray(name, c.Array);
    SetMarks(c.Marks);
    std::string text = c.Text;
    // Searching for "A)" finds the argument and not the A of AndMarks; only that one letter is
    // replaced.
    text.replace(text.find("A)"), 1, name);
    EXPECT_EQ(RunText(text), c.Expected) << c.Text;
    EXPECT_EQ(MarkList(), c.MarksAfter) << c.Text;
    EXPECT_EQ(IntElements(number), c.ArrayAfter) << c.Text;
  }
}

// Elements that are no 32-bit record number count as invalid ones, as a
// negative element does: they mark nothing and do not end the list.
TEST_F(MarkRoutinesTest, ElementsBeyondRecordNumbersMarkNothing) {
  // 3.2 rounds to 3 and 2.0 is taken as it is. NaN and the numbers outside 32 bits are passed
  // over, and the 0.0 ends the list before 7.0. Added to the existing mark 5, this gives 5, 3, 2.
  const double values[] = {3.2, std::nan(""), 4294967299.0, 1e300, -2147483649.0, 2.0, 0.0, 7.0};
  const int32_t real = DeclareArray("R", KdbVtReal, {int32_t(std::size(values)) - 1});
  for (size_t i = 0; i < std::size(values); ++i) {
    TKdbVariant v;
    KdbVarSetReal(v, false, values[i]);
    ASSERT_EQ(Variables().GetArrayVariable(real)->SetElementAt(int32_t(i), v), 0);
  }
  SetMarks({5});
  EXPECT_EQ(RunText("PutMarks(1, R)"), "I 0");
  EXPECT_EQ(MarkList(), (std::vector<int32_t>{5, 3, 2}));
  // 4294967301 is 2^32 + 5, so cutting it to 32 bits would mark record 5.
  IntArray("I", {4294967301, 4, 0});
  SetMarks({});
  EXPECT_EQ(RunText("PutMarks(1, I)"), "I 0");
  EXPECT_EQ(MarkList(), (std::vector<int32_t>{4}));
}

TEST_F(MarkRoutinesTest, PutMarksOfAMarkSetReplacesTheMarks) {
  // The highest index is 15, which leaves room for both bits set below.
  const int32_t number = DeclareArray("Bits", KdbVtBitSet, {15});
  TKdbBookmarkList bits(4);
  bits.Add(3);
  bits.Add(12);
  Variables().GetArrayVariable(number)->FromBookmarkList(bits);
  SetMarks({5, 9});
  EXPECT_EQ(RunText("PutMarks(1, Bits)"), "I 0");
  // Marks 5 and 9 are gone: a mark set replaces the list, while an Integer array would have added
  // to it.
  EXPECT_EQ(MarkList(), (std::vector<int32_t>{3, 12}));
}

TEST_F(MarkRoutinesTest, ArraysOfOtherTypesAreStatuses) {
  DeclareArray("S", KdbVtString, {3});
  SetMarks({5});
  // The refusal is a value the program can test, with the types as error detail, and the marks
  // stay untouched.
  EXPECT_EQ(RunText("PutMarks(1, S)"), "I 44");
  EXPECT_EQ(FSolver->ErrorText, u"String -> Integer/Real/" + EasyTypeName(KdbVtBitSet));
  EXPECT_EQ(MarkList(), (std::vector<int32_t>{5}));
  DeclareArray("B", KdbVtInteger, {3});
  // The array is fine here, so the check goes on to the table; number 9 is not open and gives 88.
  EXPECT_EQ(RunText("GetMarks(9, B)"), "I 88");
  EXPECT_EQ(RunText("AndMarks(1, 5)"), "I 51");
}

TEST_F(MarkRoutinesTest, RankWithoutAndWithAFullTextResult) {
  // Without a full-text result both routines answer 0 and raise nothing.
  EXPECT_EQ(RunText("Contains(1, 'x')"), "I 0");
  EXPECT_EQ(RunText("FullTextRank(1, 'x')"), "I 0");
  auto result = std::make_unique<TKdbFulltextResult>("F", u"x", 4);
  result->AddHit(1);
  FSession->GetAccessor(1)->SetFulltextResult(std::move(result));
  // Hits carry no rank yet: the current record ranks 0.
  EXPECT_EQ(RunText("Contains(1, 'x')"), "I 0");
}

}  // namespace

namespace {

// A keyword index over the titles of Doc: the keyword table Wort and the
// relation table Worte.rel linking both.
class KeywordRoutinesTest : public LanguageSessionTest {
protected:
  // The order matters: Doc names Wort before that table exists, so the links are rebuilt after all
  // three tables are there. The indexes on words and links come next and the records last. The
  // table numbers 1, 2 and 3 are used literally in the tests.
  void SetUp() override {
    LanguageSessionTest::SetUp();
    ASSERT_EQ(AddTable("Doc", 3,
                       {{"Nr", ctRecordId, 4, 0, ""}, {"Title", ctString, 60, 0, ""}, {"Worte", ctRelation, 0, 0, "Wort"}}),
              1);
    ASSERT_EQ(AddTable("Wort", 3,
                       {{"Word", ctString, 30, 0, ""}, {"Anzahl", ctSmallInt, 2, 0, ""}, {"Nr", ctRecordId, 4, 0, ""}}),
              2);
    ASSERT_EQ(AddTable("Worte.rel", 3, {{"Doc", ctLink, 4, 0, "Doc"}, {"Wort", ctLink, 4, 0, "Wort"}}), 3);
    FSession->RebuildLinks(1);
    FSession->Context().SetCurrentTable(1);
    for (const char* index : {"GenIndex(2, 'Word', 'WortIdx')", "GenIndex(3, 'Doc', 'Rel1')",
                              "GenIndex(3, 'Wort', 'Rel2')"})
      ASSERT_EQ(RunText(index).substr(0, 2), "I ") << index;
    // Become records 1 to 3. They hold 3 + 2 + 1 = 6 words, with Haus in the first two.
    for (const char16_t* title : {u"Haus am See", u"Garten Haus", u"Auto"}) {
      TKdbAccessor& doc = *FSession->GetAccessor(1);
      ASSERT_EQ(doc.NewRecord(), 0);
      ASSERT_EQ(doc.SetFieldAsWideString(2, title, false), 0);
      ASSERT_EQ(doc.Post(), 0) << FSession->Services().GetErrorMessage();
    }
  }
  std::vector<int32_t> MarksOf(int16_t Table) {
    TKdbBookmarkList& marks = FSession->GetAccessor(Table)->Marks();
    std::vector<int32_t> list;
    for (int32_t i = 0; i < marks.Size(); ++i)
      if (marks.GetItem(i) > 0) list.push_back(marks.GetItem(i));
    // Sorted because the order in which a search or a link walk adds marks is not what these tests
    // are about.
    std::sort(list.begin(), list.end());
    return list;
  }
};

TEST_F(KeywordRoutinesTest, ScanMarkAndFollowRelations) {
  // Table 9 is not open, so the scan fails before anything is written.
  EXPECT_EQ(RunText("ScanRecs(1, 2, 9, Fields(Title))"), "error 58 Tabellenname oder -nummer ist ungültig");
  // 6 counts every word of every title, Haus twice, although there are only five different words.
  ASSERT_EQ(RunText("ScanRecs(1, 2, 3, Fields(Title))"), "I 6");
  EXPECT_EQ(RunText("MarkTable(1, 2, 'haus', '', '', 0, 3)"), "I 2");
  EXPECT_EQ(MarksOf(1), (std::vector<int32_t>{1, 2}));
  // Words separated by a comma must all occur: Haus is in records 1 and 2, Garten only in 2.
  EXPECT_EQ(RunText("MarkTable(1, 2, 'haus,garten', '', '', 0, 3)"), "I 1");
  EXPECT_EQ(MarksOf(1), (std::vector<int32_t>{2}));
  EXPECT_EQ(RunText("MarkTable(1, 9, 'haus')"), "error 49 Parameter \"2\" hat einen ungültigen Wert");

  // Record 1 (Haus am See) links three keywords, once the relation index
  // of Doc's side carries the linked record numbers.
  ASSERT_EQ(FSession->GetAccessor(1)->First(), 0);
  // No usable relation index yet, so nothing is marked and the result is 0, not an error.
  EXPECT_EQ(RunText("MarkRel(1, 3)"), "I 0");
  EXPECT_EQ(RunText("RelIndex(3, 1)"), "I 0");
  EXPECT_EQ(RunText("MarkRel(1, 3)"), "I 3");
  EXPECT_EQ(MarksOf(2).size(), 3u);
  // The same three keywords are marked already, and only new marks are counted.
  EXPECT_EQ(RunText("MarkRel(1, 3)"), "I 0");
  // Mode 1 keeps the keywords marked before that record 2 links too.
  ASSERT_EQ(FSession->GetAccessor(1)->Next(), 0);
  // Marked so far are Haus, am and See. Record 2 links Garten and Haus, so Haus alone stays.
  EXPECT_EQ(RunText("MarkRel(1, 3, 1)"), "I 1");
  EXPECT_EQ(MarksOf(2).size(), 1u);
  // Mode 2 takes away the keywords that record 2 links. Haus goes, but removals do not count, so
  // the result is 0.
  EXPECT_EQ(RunText("MarkRel(1, 3, 2)"), "I 0");
  EXPECT_TRUE(MarksOf(2).empty());
  EXPECT_EQ(RunText("MarkRel(1, 9)"), "error 58 Tabellenname oder -nummer ist ungültig");
}

TEST_F(KeywordRoutinesTest, MarkRelWithoutItsReadLockLeavesTheMarks) {
  ASSERT_EQ(RunText("ScanRecs(1, 2, 3, Fields(Title))"), "I 6");
  ASSERT_EQ(RunText("RelIndex(3, 1)"), "I 0");
  ASSERT_EQ(FSession->GetAccessor(1)->First(), 0);
  // Leaves three marks, so that a later loss of marks would be seen.
  ASSERT_EQ(RunText("MarkRel(1, 3)"), "I 3");
  // Another session holds the relation table's write lock.
  ReleaseKeptLock(*FSession, *SessionTable(*FSession, 3));
  // The other session opens the relation table as its own number 1; in the first session the same
  // table is number 3.
  TKdbLocalSession& other = NewSession();
  other.SetLocation(FSession->Location());
  ASSERT_EQ(other.OpenDatabase(), 0);
  ASSERT_EQ(other.OpenTable("Worte.rel", u"", 15, false, false, false), 1) << other.Services().GetErrorMessage();
  ASSERT_EQ(other.GetRelation(1)->TryBeginWrite(), 0);
  // A short wait makes the refusal come soon instead of holding up the test.
  FSession->Services().SetLockWaitTime(1);
  // The refused lock is the result; the marks stay as they were.
  EXPECT_EQ(RunText("MarkRel(1, 3, 1)"), "I -104");
  // Mode 1 starts by emptying the marks, so three remaining marks show that the lock is tested
  // first.
  EXPECT_EQ(MarksOf(2).size(), 3u);
  // A refused lock must not be counted as held, or later writers would be kept out.
  EXPECT_EQ(FSession->GetRelation(3)->GetReadLockCount(), 0);
  ASSERT_EQ(other.GetRelation(1)->EndWrite(), 0);
}

TEST_F(KeywordRoutinesTest, ScanRecAddsTheCurrentRecord) {
  // The last record is "Auto", a single word, so the scan leaves one keyword and one link.
  ASSERT_EQ(FSession->GetAccessor(1)->Last(), 0);
  // ScanRec returns 0 here although it added a word, so the record counts below are the actual
  // check.
  EXPECT_EQ(RunText("ScanRec(1, 2, 3, Fields(Title))"), "I 0");
  EXPECT_EQ(FSession->GetRelation(2)->GetRecordCount(), 1);
  EXPECT_EQ(FSession->GetRelation(3)->GetRecordCount(), 1);
}

using NumericArrayTest = CoreSolverTest;

TEST_F(NumericArrayTest, OnlyArraysOfNumbersOrBitsPass) {
  TKdbArrayBounds bounds{};
  bounds[0] = 3;
  // Declares a one-dimensional array of the given type and returns its variable number, the form
  // CheckNumericArray expects.
  auto declare = [&](const char* Name, uint16_t Type) {
    TKdbArrayDescriptor descriptor;
    EXPECT_EQ(MakeArrayDescriptor(Type, 1, bounds, descriptor), 0);
    return FVars->DeclareArrayVariable(Name, false, descriptor, Type);
  };
  TKdbRoutineApi& api = FSolver->RoutineApi();
  EXPECT_EQ(CheckNumericArray(api, declare("i", KdbVtInteger)), 0);
  EXPECT_EQ(CheckNumericArray(api, declare("r", KdbVtReal)), 0);
  EXPECT_EQ(CheckNumericArray(api, declare("b", KdbVtBitSet)), 0);
  // A plain Integer variable is refused for not being an array, although its type would do.
  EXPECT_EQ(CheckNumericArray(api, NewVariable("n", KdbVtInteger)), KdbErrorArrayExpected);
  EXPECT_EQ(CheckNumericArray(api, declare("s", KdbVtString)), KdbErrorTypeMismatch);
  EXPECT_EQ(FSolver->ErrorText, u"String -> Integer/Real/" + EasyTypeName(KdbVtBitSet));
}

}  // namespace
