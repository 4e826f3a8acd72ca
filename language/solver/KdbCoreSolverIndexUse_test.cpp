// Conditions choosing an index: the accessor tries its indexes and keeps
// the one whose key range the condition's analysis scores best.
#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "engine/KdbAdlModel.h"
#include "engine/KdbLocalSession.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/NamedDefs.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexDef.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbRelation.h"

namespace {

class CoreSolverIndexUseTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    MakeKunde({{false, "ByName", "Name"}, {false, "ByNr", "Nr"}});
  }
  // The column that leads the index in Slot; 0 for none.
  int32_t LeadingColumn(int32_t Slot) {
    TKdbRelation& relation = *FSession->GetRelation(1);
    if (!relation.CheckIndexOpen(Slot, false)) return 0;
    return IndexDefField(relation.GetIndexFile(Slot)->GetDefinition(), 0).Column();
  }
  struct TChoice {
    int32_t Leading = 0;  // the column leading the chosen index, 0 for none
    int32_t Quality = 0;
    bool Lower = false;
    bool Upper = false;
    std::vector<int64_t> Walk;  // Nr of the records on the chosen path
  };
  TChoice Choose(const char* Condition, TKdbCollateFlags Flags) {
    FSession->Services().SetCollateFlags(Flags);
    TKdbAccessor& accessor = *FSession->GetAccessor(1);
    EXPECT_EQ(accessor.SetAccessPath(KdbAccessRecordOrder, 0), 0);
    TKdbByteSet tables{};
    TKdbCode code;
    EXPECT_EQ(Coder().CompileCondition(0, 1, Utf8ToWide(Condition), tables, code), 0) << Condition;
    EXPECT_EQ(accessor.SelectBestIndex(code), 0) << Condition;
    TChoice choice;
    if (accessor.AccessMode() == KdbAccessIndex) choice.Leading = LeadingColumn(accessor.IndexNo());
    choice.Quality = FSolver->GetRangeQuality();
    std::vector<uint8_t> lower, upper;
    accessor.GetRange(lower, upper);
    choice.Lower = std::any_of(lower.begin(), lower.end(), [](uint8_t B) { return B != 0; });
    choice.Upper = std::any_of(upper.begin(), upper.end(), [](uint8_t B) { return B != 0; });
    for (TKdbResult moved = accessor.First(); moved == 0; moved = accessor.Next()) {
      TKdbVariant nr;
      EXPECT_EQ(accessor.GetFieldAsVariant(1, nr), 0);
      choice.Walk.push_back(nr.VInteger);
      if (choice.Walk.size() > 10) break;
    }
    return choice;
  }
};

TEST_F(CoreSolverIndexUseTest, RangesAndTheChosenIndex) {
  constexpr int32_t Nr = 1, Name = 2;
  struct Case {
    const char* Condition;
    TKdbCollateFlags Flags;
    int32_t Leading;
    int32_t Quality;
    bool Lower, Upper;
    std::vector<int64_t> Walk;
  };
  const Case cases[] = {
      // Meier (1), Schulz (2), Zander (4) from "M" on, by name.
      {"Name >= 'M'", 0, Name, 1, true, false, {1, 2, 4}},
      {"Name = 'Mei*'", 2, Name, 3, true, true, {1}},
      {"Nr = 3", 0, Nr, 4, true, true, {3}},
      {"Nr = 3, Name >= 'A'", 0, Nr, 4, true, true, {3}},
      // An OR at the top ends index selection: no range, no index kept.
      {"Name >= 'M' oder Nr = 3", 0, 0, 0, false, false, {1, 2, 3, 4}},
      // Flag bit 0 refuses string ranges.
      {"Name >= 'M'", 1, 0, 0, false, false, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    const TChoice choice = Choose(c.Condition, c.Flags);
    EXPECT_EQ(choice.Leading, c.Leading) << c.Condition << " flags " << int(c.Flags);
    EXPECT_EQ(choice.Quality, c.Quality) << c.Condition;
    EXPECT_EQ(choice.Lower, c.Lower) << c.Condition;
    EXPECT_EQ(choice.Upper, c.Upper) << c.Condition;
    EXPECT_EQ(choice.Walk, c.Walk) << c.Condition;
  }
}

// An index over Ort and Name: once Ort is fixed to one value, a comparison
// on Name narrows the range within it and adds its code to the quality.
class CoreSolverSecondFieldTest : public CoreSolverIndexUseTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    MakeKunde({{false, "ByOrtName", "Ort,Name"}});
  }
};

TEST_F(CoreSolverSecondFieldTest, RangesOnTheSecondField) {
  constexpr int32_t Ort = 3;
  struct Case {
    const char* Condition;
    int32_t Quality;
    std::vector<int64_t> Walk;
  };
  const Case cases[] = {
      // Bonn holds Adler (3) and Meier (1).
      {"Ort = 'Bonn'", 4, {3, 1}},
      {"Ort = 'Bonn', Name = 'Meier'", 8, {1}},
      {"Ort = 'Bonn', Name >= 'B'", 5, {1}},
      {"Ort = 'Bonn', Name < 'B'", 5, {3}},
      {"Ort = 'Bonn', Name = 'M*'", 7, {1}},
      // Without the first field fixed the second gives no range.
      {"Ort >= 'Bonn', Name = 'Meier'", 1, {3, 1, 2}},
      {"Name = 'Meier'", 0, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    const TChoice choice = Choose(c.Condition, 2);
    EXPECT_EQ(choice.Leading, c.Quality > 0 ? Ort : 0) << c.Condition;
    EXPECT_EQ(choice.Quality, c.Quality) << c.Condition;
    EXPECT_EQ(choice.Walk, c.Walk) << c.Condition;
  }
}

// Keys and link items that the engine has the session's coder build: the
// real coder's definitions, and expression keys computed by the real
// solver.
class RealCoreKeysTest : public LanguageSessionTest {};

TEST_F(RealCoreKeysTest, ExpressionKeysOrderByTheirValue) {
  TKdbNamedDefs keys;
  keys.Add(std::make_unique<TKdbCandidateKeyDef>("Rueckwaerts", false, "(@10 - Nr)"));
  ASSERT_EQ(FSession->CreateTable("Zahl", "", nullptr, true, &keys, nullptr, nullptr,
                                  {MakeFieldSpec(0, "Id", ctRecordId, 0), MakeFieldSpec(0, "Nr", ctLongInt, 0)}, 0,
                                  5, u"", temNone),
            0)
      << FSession->Services().GetErrorMessage() << " " << FSession->Services().ErrorSource();
  const int32_t handle = FSession->OpenTable("Zahl", u"", KdbOpenEverything, true, false, false);
  ASSERT_GT(handle, 0) << FSession->Services().GetErrorMessage();
  TKdbAccessor& accessor = *FSession->GetAccessor(handle);
  for (int64_t nr : {2, 4, 1, 3}) {
    ASSERT_EQ(accessor.NewRecord(), 0);
    TKdbVariant v;
    KdbVarSetInt(v, false, nr);
    ASSERT_EQ(accessor.SetFieldAsVariant(2, v), 0);
    ASSERT_EQ(accessor.Post(), 0) << FSession->Services().GetErrorMessage();
  }
  const TKdbResult slot = FSession->GetRelation(handle)->GetIndexNo("Rueckwaerts");
  ASSERT_GE(slot, 0);
  ASSERT_EQ(accessor.SetAccessPath(KdbAccessIndex, uint8_t(slot)), 0);
  std::vector<int64_t> walk;
  for (TKdbResult moved = accessor.First(); moved == 0 && walk.size() < 10; moved = accessor.Next()) {
    TKdbVariant nr;
    ASSERT_EQ(accessor.GetFieldAsVariant(2, nr), 0);
    walk.push_back(nr.VInteger);
  }
  EXPECT_EQ(walk, (std::vector<int64_t>{4, 3, 2, 1}));
}

TEST_F(RealCoreKeysTest, LinkItemsCompileTheirSidesWithTheCoder) {
  MakeKunde();
  ASSERT_EQ(AddTable("Auftrag", 5, {{"KNr", ctLongInt, 0, 0, ""}, {"Betrag", ctFloat, 0, 0, ""}}), 2);
  TKdbAdlModel& model = FSession->LinkModel();
  EXPECT_EQ(model.AddLinkItem(u"$Kunde[Nr]=$Auftrag[KNr]", false), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(model.AddLinkItem(u"$Kunde[Name]=$Auftrag[KNr]", true), -KdbErrorIncompatibleLinkPair);
  EXPECT_EQ(model.AddLinkItem(u"$Kunde[Nr]=$Auftrag[Nichts]", true), -KdbErrorUnknownName);
}

}  // namespace
