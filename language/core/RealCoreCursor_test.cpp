// A cursor's searches, filters, marks and bulk replacing with the real
// coder and solver: conditions with program variables, the search flags
// reaching the solver's comparisons, the index the real range analysis
// chooses, and assignments the real solver checks and runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "language/values/KdbVars.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbRelation.h"

namespace {

class RealCoreCursorTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    MakeKunde({{false, "ByName", "Name"}});
    // Auftrag (handle 2) holds one record, current in its accessor.
    ASSERT_EQ(AddTable("Auftrag", 5, {{"KNr", ctLongInt, 0, 0, ""}, {"Betrag", ctFloat, 0, 0, ""}}), 2);
    TKdbAccessor& orders = *FSession->GetAccessor(2);
    ASSERT_EQ(orders.NewRecord(), 0);
    TKdbVariant v;
    KdbVarSetInt(v, false, 1);
    ASSERT_EQ(orders.SetFieldAsVariant(1, v), 0);
    KdbVarSetReal(v, false, 5.0);
    ASSERT_EQ(orders.SetFieldAsVariant(2, v), 0);
    ASSERT_EQ(orders.Post(), 0);
    ASSERT_EQ(orders.First(), 0);
    // The program variable grenze, 5, found through a module.
    int32_t error = 0;
    const int16_t module = Variables().AddModule("Test", "Test.mod", "", "", 0, error);
    ASSERT_GT(module, 0);
    Variables().BeginModule(module);
    TKdbByteSet tables{};
    ASSERT_GT(Coder().DeclareVariable(1, u"grenze = 0", error, tables), 0);
    ASSERT_EQ(error, 0);
    RunText("grenze := 5");
    ASSERT_EQ(RunText("grenze"), "I 5");
    FCursor = std::make_unique<TKdbCursor>(1, "Cursor", 1, *FSession);
    ASSERT_GE(FCursor->InitAccess(), 0) << FSession->Services().GetErrorMessage();
  }
  void TearDown() override {
    FCursor.reset();
    LanguageSessionTest::TearDown();
  }

  static std::vector<int32_t> Entries(const TKdbBookmarkList& List) {
    std::vector<int32_t> entries(size_t(List.Count()));
    if (!entries.empty()) List.CopyTo(entries.data());
    return entries;
  }
  static TKdbBookmarkList ListOf(const std::vector<int32_t>& Entries) {
    TKdbBookmarkList list(KdbCursorMarkCapacity);
    for (int32_t entry : Entries) list.Add(entry);
    return list;
  }
  TKdbCode CompiledCondition(const std::u16string& Text) {
    TKdbCode code;
    EXPECT_EQ(FCursor->CompileCondition(code, Text, FSession->GetOpenRelationSet()), 0)
        << WideToUtf8(Text) << ": " << FSession->Services().GetErrorMessage();
    return code;
  }
  // Every record of Handle in record order: its fields in RunText's form,
  // joined by "|".
  std::vector<std::string> Rows(int16_t Handle) {
    TKdbAccessor reader(uint16_t(FSession->GetSessionNo()), "Rows", Handle);
    std::vector<std::string> rows;
    const int32_t columns = FSession->GetRelation(Handle)->GetColumnCount();
    for (TKdbResult moved = reader.First(); moved == 0; moved = reader.Next()) {
      std::string row;
      for (int32_t column = 1; column <= columns; ++column) {
        TKdbVariant value;
        EXPECT_EQ(reader.GetFieldAsVariant(column, value), 0);
        row += (column > 1 ? "|" : "") + FormatValue(value);
      }
      rows.push_back(row);
    }
    return rows;
  }
  // Changes Bonus of record RecNo through the cursor's edit operations.
  void SetBonus(int32_t RecNo, double Bonus) {
    ASSERT_EQ(FCursor->GotoRecNo(RecNo), RecNo);
    ASSERT_EQ(FCursor->ModifyRecord(), 0);
    std::vector<uint8_t> record(size_t(FCursor->GetRecordSize()));
    ASSERT_EQ(FCursor->GetRecord(record), 0);
    FSession->GetRelation(1)->SetFloat(record, 4, Bonus, false);
    ASSERT_EQ(FCursor->PutRecord(record), 0);
    ASSERT_EQ(FCursor->PostModify(), 0) << FSession->Services().GetErrorMessage();
  }
  std::string Message() const { return WideToUtf8(AnsiToWide(FSession->Services().GetErrorMessage())); }

  std::unique_ptr<TKdbCursor> FCursor;
};

// Kunde: (1, Meier, Bonn, 10.0), (2, Schulz, Köln, null), (3, Adler, Bonn,
// 5.5), (4, Zander, Aachen, 0.0).
TEST_F(RealCoreCursorTest, MarkingAppliesTheHitsOfAConditionByTheFlags) {
  struct Case {
    std::u16string Text;
    uint16_t Flags;
    std::vector<int32_t> Start;
    TKdbResult Hits;
    std::vector<int32_t> After;
  };
  const Case cases[] = {
      {u"Ort = 'Bonn'", 1, {}, 2, {1, 3}},
      {u"Ort = 'Bonn'", 1, {3, 4}, 2, {3, 4, 1}},
      {u"Ort = 'Bonn'", 2, {3, 4}, 2, {4, 1}},
      {u"Ort = 'Bonn'", 3, {3, 4, 1}, 2, {4}},
      {u"Ort = 'Berlin'", 1, {4, 2}, 0, {4, 2}},
      // A field against a program variable.
      {u"Bonus > grenze + 1", 1, {}, 1, {1}},
      {u"Nr > grenze - 3, Bonus < grenze", 1, {}, 1, {4}},
      // The search flags become the comparisons' collate flags.
      {u"Name = 'meier'", 1, {}, 0, {}},
      {u"Name = 'meier'", 1 | KdbSearchIgnoreCase, {}, 1, {1}},
      {u"Name = 'Sch*'", 1, {}, 0, {}},
      {u"Name = 'Sch*'", 1 | KdbSearchPrefix, {}, 1, {2}},
      {u"Name = 'sch*'", 1 | KdbSearchPrefix, {}, 0, {}},
      {u"Name = 'sch*'", 1 | KdbSearchPrefix | KdbSearchIgnoreCase, {}, 1, {2}},
  };
  TKdbRelation& relation = *FSession->GetRelation(1);
  for (const Case& c : cases) {
    const std::string name = WideToUtf8(c.Text) + " flags " + std::to_string(c.Flags);
    const TKdbCode code = CompiledCondition(c.Text);
    TKdbBookmarkList list = ListOf(c.Start);
    EXPECT_EQ(FCursor->MarkRecords(code, c.Flags, nullptr, list, {}), c.Hits) << name;
    EXPECT_EQ(Entries(list), c.After) << name;
    EXPECT_EQ(FSession->Services().CollateFlags(), 1) << name;
    EXPECT_EQ(relation.GetReadLockCount(), 0) << name;
  }

  // Restricted to a list, only its records are visited.
  TKdbBookmarkList restrict = ListOf({4, 3, 2});
  TKdbBookmarkList target(KdbCursorMarkCapacity);
  EXPECT_EQ(FCursor->MarkRecords(CompiledCondition(u"Ort = 'Bonn'"), 1, &restrict, target, {}), 1);
  EXPECT_EQ(Entries(target), (std::vector<int32_t>{3}));
}

TEST_F(RealCoreCursorTest, FindByConditionGoesToTheFirstHitOfTheWalk) {
  struct Case {
    std::u16string Text;
    uint16_t Flags;
    TKdbResult Result;
    int32_t RecNo;
  };
  const Case cases[] = {
      {u"Nr = 4", 4, 1, 4},
      {u"Nr = 9", 4, 0, 2},
      // Case-sensitive, strings give no range: record order finds Meier.
      {u"Name >= 'A', Ort = 'Bonn'", 4, 1, 1},
      // Without regard to case the index over Name gives the range, and
      // its walk reaches Adler first.
      {u"Name >= 'A', Ort = 'Bonn'", 4 | KdbSearchIgnoreCase, 1, 3},
      // The session's open tables: another table's field may be named.
      {u"Ort = 'Aachen', $Auftrag.Betrag = 5", 5, 1, 4},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(FCursor->GotoRecNo(2), 2);
    EXPECT_EQ(FCursor->FindByCondition(c.Text, {}, c.Flags), c.Result) << WideToUtf8(c.Text);
    EXPECT_EQ(FCursor->GetRecNo(), c.RecNo) << WideToUtf8(c.Text);
    EXPECT_EQ(Entries(FCursor->Marks()), std::vector<int32_t>{}) << WideToUtf8(c.Text);
  }
  EXPECT_EQ(FCursor->FindByCondition(u"Ort = ", {}, 1), KdbCursorBadCondition);
  EXPECT_EQ(FCursor->FindByCondition(u"Ort = 'Bonn'", {}, 1), 2);
  EXPECT_EQ(Entries(FCursor->Marks()), (std::vector<int32_t>{1, 3}));
}

TEST_F(RealCoreCursorTest, AFilterTextKeepsItsMarksTrueAfterEdits) {
  EXPECT_EQ(FCursor->SetFilterText(u"Bonus >= 5.5", 1), 0);
  EXPECT_EQ(Entries(FCursor->Marks()), (std::vector<int32_t>{1, 3}));
  // Posted edits are judged by the condition: the record that now meets
  // it is marked, the one that no longer does loses its mark.
  SetBonus(4, 7.0);
  EXPECT_EQ(Entries(FCursor->Marks()), (std::vector<int32_t>{1, 3, 4}));
  SetBonus(1, 1.0);
  EXPECT_EQ(Entries(FCursor->Marks()), (std::vector<int32_t>{3, 4}));
  // A posted insert too.
  ASSERT_EQ(FCursor->NewRecord(), 0);
  std::vector<uint8_t> record(size_t(FCursor->GetRecordSize()));
  ASSERT_EQ(FCursor->GetRecord(record), 0);
  TKdbRelation& relation = *FSession->GetRelation(1);
  relation.SetLongInt(record, 1, 5, false);
  relation.SetString(record, 2, "Kurz", false);
  relation.SetFloat(record, 4, 9.0, false);
  ASSERT_EQ(FCursor->PutRecord(record), 0);
  ASSERT_EQ(FCursor->PostInsert(), 0);
  EXPECT_EQ(Entries(FCursor->Marks()), (std::vector<int32_t>{3, 4, 5}));
  EXPECT_FALSE(FSolver->SetStrictTyping(false));
  EXPECT_EQ(FSession->Services().CollateFlags(), 1);

  // A rebuilt view marks afresh.
  FCursor->ClearMarks();
  FCursor->InvalidateView();
  EXPECT_EQ(FCursor->Refresh(false), 1);
  EXPECT_EQ(Entries(FCursor->Marks()), (std::vector<int32_t>{3, 4, 5}));

  // A filter text is compiled against the cursor's own table only.
  EXPECT_EQ(FCursor->SetFilterText(u"Bonus > 1, $Auftrag.Betrag = 5", 1), KdbCursorBadCondition);
  EXPECT_EQ(FCursor->SetFilterText(u"Bonus >", 1), KdbCursorBadCondition);
  EXPECT_EQ(Entries(FCursor->Marks()), (std::vector<int32_t>{3, 4, 5}));
}

// The order's definition text is compiled by the real coder: the marks are
// sorted by it, and a posted record that meets the condition takes its
// place in that order.
TEST_F(RealCoreCursorTest, AnOrderSortsTheMarksAndPlacesNewHitsInIt) {
  ASSERT_EQ(FCursor->SetFilterText(u"Bonus >= 5.5", 1), 0);
  ASSERT_EQ(FCursor->SetSortIndex("ByName"), 0);
  // Adler (3), Meier (1).
  EXPECT_EQ(Entries(FCursor->Marks()), (std::vector<int32_t>{3, 1}));
  SetBonus(4, 7.0);
  SetBonus(2, 8.0);
  EXPECT_EQ(Entries(FCursor->Marks()), (std::vector<int32_t>{3, 1, 2, 4}));
  SetBonus(1, 1.0);
  EXPECT_EQ(Entries(FCursor->Marks()), (std::vector<int32_t>{3, 2, 4}));
  FCursor->InvalidateView();
  EXPECT_EQ(FCursor->Refresh(false), 1);
  EXPECT_EQ(Entries(FCursor->Marks()), (std::vector<int32_t>{3, 2, 4}));
}

TEST_F(RealCoreCursorTest, ReplaceAllRunsTheAssignmentsOnExactlyTheMatchingRecords) {
  ASSERT_EQ(FCursor->GotoRecNo(2), 2);
  EXPECT_EQ(FCursor->ReplaceAll(u"Ort = 'Bonn'", u"Bonus := Bonus * 2, Name := Name + '!'", {}), 2)
      << Message();
  EXPECT_EQ(Rows(1), (std::vector<std::string>{"I 1|S Meier!|S Bonn|R 20", "I 2|S Schulz|S K\u00F6ln|null",
                                                "I 3|S Adler!|S Bonn|R 11", "I 4|S Zander|S Aachen|R 0"}));
  EXPECT_EQ(FCursor->GetRecNo(), 2);
  EXPECT_TRUE(FCursor->ViewOutOfDate());
  EXPECT_EQ(FSession->GetRelation(1)->GetWriteLockCount(), 0);

  // Under the mark list only the marked records are visited.
  FCursor->Accessor().Marks().Add(4);
  FCursor->Accessor().Marks().Add(2);
  ASSERT_EQ(FCursor->Accessor().SetAccessPath(KdbAccessMarkList, KdbNoAccessIndex), 0);
  EXPECT_EQ(FCursor->ReplaceAll(u"Nr > 0", u"Ort := 'Markiert'", {}), 2) << Message();
  EXPECT_EQ(Rows(1), (std::vector<std::string>{"I 1|S Meier!|S Bonn|R 20", "I 2|S Schulz|S Markiert|null",
                                                "I 3|S Adler!|S Bonn|R 11", "I 4|S Zander|S Markiert|R 0"}));
  EXPECT_EQ(FCursor->Accessor().AccessMode(), KdbAccessMarkList);
}

TEST_F(RealCoreCursorTest, ReplaceAllRefusesAssignmentsItCannotRunAndChangesNothing) {
  const std::vector<std::string> kunden = Rows(1), orders = Rows(2);
  struct Case {
    std::u16string Condition, Assignments;
    TKdbResult Result;
    int32_t Message;
    std::string Text;
  };
  const Case cases[] = {
      // Another table's column among the assignments.
      {u"Ort = 'Bonn'", u"Bonus := 1, $Auftrag.Betrag := 1", KdbCursorBadAssignments, KdbErrorSyntax,
       "Syntax-Fehler im Ausdruck \"Ort = 'Bonn'->Bonus := 1, $Auftrag.Betrag := 1\""},
      {u"Ort = 'Bonn'", u"$Auftrag.Betrag := 1", KdbCursorBadAssignments, KdbErrorSyntax,
       "Syntax-Fehler im Ausdruck \"Ort = 'Bonn'->$Auftrag.Betrag := 1\""},
      // The check on the current record finds the type mismatch.
      {u"Ort = 'Bonn'", u"Bonus := 'viel'", KdbCursorBadAssignments, KdbErrorSyntax,
       "Syntax-Fehler im Ausdruck \"Ort = 'Bonn'->Bonus := 'viel'\""},
      {u"Ort = 'Bonn'", u"Bonus := Unbekannt", KdbCursorBadAssignments, KdbErrorUnknownName, ""},
      {u"Unbekannt = 1", u"Bonus := 1", KdbCursorBadCondition, KdbErrorUnknownName, ""},
  };
  for (const Case& c : cases) {
    const std::string name = WideToUtf8(c.Condition) + " -> " + WideToUtf8(c.Assignments);
    FSession->Services().ClearError();
    EXPECT_EQ(FCursor->ReplaceAll(c.Condition, c.Assignments, {}), c.Result) << name;
    if (c.Message != 0) {
      EXPECT_EQ(FSession->Services().ErrorCode(), -c.Message) << name << ": " << Message();
    }
    if (!c.Text.empty()) {
      EXPECT_EQ(Message(), c.Text) << name;
    }
    EXPECT_EQ(Rows(1), kunden) << name;
    EXPECT_EQ(Rows(2), orders) << name;
    EXPECT_EQ(FSession->GetRelation(1)->GetWriteLockCount(), 0) << name;
  }
}

}  // namespace
