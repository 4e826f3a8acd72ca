// Expression indexes made from definition texts with the real coder, solver
// and routine library: the checking pass that fixes the key's type runs the
// library's routines, so a text routine gives a text key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/solver/BuiltinRoutines.h"
#include "storage/KdbIndexDef.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbRelation.h"

namespace {

class RealCoreExpressionIndexTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    RegisterRoutineGlue();
  }
  void TearDown() override {
    ResetBuiltinRoutines();
    LanguageSessionTest::TearDown();
  }
  // The values of column Column in the order of the index in Slot.
  std::vector<std::string> Walk(int16_t Handle, int32_t Slot, int16_t Column) {
    TKdbAccessor& accessor = *FSession->GetAccessor(Handle);
    EXPECT_EQ(accessor.SetAccessPath(KdbAccessIndex, uint8_t(Slot)), 0);
    std::vector<std::string> walk;
    for (TKdbResult moved = accessor.First(); moved == 0 && walk.size() < 10; moved = accessor.Next()) {
      TKdbVariant value;
      EXPECT_EQ(accessor.GetFieldAsVariant(Column, value), 0);
      walk.push_back(FormatValue(value));
    }
    return walk;
  }
};

// A text expression needs no width: its key is 256 bytes; ":n" gives n
// characters (n + 1 bytes). Numbers take 8 bytes.
TEST_F(RealCoreExpressionIndexTest, TextAndNumberExpressionsOverAShortTextColumn) {
  ASSERT_EQ(AddTable("Kurz", 5, {{"Id", ctLongInt, 0, 0, ""}, {"S", ctString, 10, 0, ""}}), 1);
  TKdbAccessor& accessor = *FSession->GetAccessor(1);
  const std::pair<int64_t, const char16_t*> records[] = {{1, u"meier"}, {2, u"Adler"}, {3, u"zander"}, {4, u"Bauer"}};
  for (const auto& [id, s] : records) {
    ASSERT_EQ(accessor.NewRecord(), 0);
    TKdbVariant v;
    KdbVarSetInt(v, false, id);
    ASSERT_EQ(accessor.SetFieldAsVariant(1, v), 0);
    KdbVarSetString(v, s, false);
    ASSERT_EQ(accessor.SetFieldAsVariant(2, v), 0);
    ASSERT_EQ(accessor.Post(), 0) << Message();
  }
  TKdbRelation& relation = *FSession->GetRelation(1);
  struct Case {
    const char* Name;
    const char16_t* Text;
    int16_t Width;
    int32_t Type;
    std::vector<std::string> Walk;  // Id in index order
  };
  const Case cases[] = {
      {"Doppelt", u"(@Id * 2)", 8, ctHugeInt, {"I 1", "I 2", "I 3", "I 4"}},
      {"Gross", u"(@Upper(S))", 256, ctWideString, {"I 2", "I 4", "I 1", "I 3"}},
      {"GrossKurz", u"(@Upper(S):10)", 11, ctWideString, {"I 2", "I 4", "I 1", "I 3"}},
      {"Klein", u"(@Lower(S) + '!')", 256, ctWideString, {"I 2", "I 4", "I 1", "I 3"}},
  };
  for (const Case& c : cases) {
    const TKdbResult slot = relation.CreateIndexFromText(c.Name, c.Text, nullptr, 0, false);
    ASSERT_GE(slot, 0) << c.Name << ": " << Message();
    const TKdbIndexField entry = IndexDefField(relation.GetIndexFile(slot)->GetDefinition(), 0);
    EXPECT_TRUE(entry.IsExpression()) << c.Name;
    EXPECT_EQ(entry.Size, c.Width) << c.Name;
    EXPECT_EQ(entry.Type, c.Type) << c.Name;
    EXPECT_EQ(Walk(1, slot, 1), c.Walk) << c.Name;
  }
}

// Refused: an expression without the "@" of a level-5 table, and one whose
// value has no key type; no index file stays behind.
TEST_F(RealCoreExpressionIndexTest, RefusedExpressions) {
  ASSERT_EQ(AddTable("Kurz", 5, {{"Id", ctLongInt, 0, 0, ""}, {"S", ctString, 10, 0, ""}}), 1);
  TKdbRelation& relation = *FSession->GetRelation(1);
  struct Case {
    const char16_t* Text;
    TKdbResult Result;
    const char* Message;
  };
  const Case cases[] = {
      {u"(Upper(S))", -KdbErrorExpected, "\"@\" erwartet"},
      {u"(@Null)", -KdbErrorFaultyIndexDef, "Fehlerhafte Indexdefinition \"Leer\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relation.CreateIndexFromText("Leer", c.Text, nullptr, 0, false), c.Result);
    EXPECT_EQ(Message(), c.Message);
    EXPECT_LT(relation.GetIndexNo("Leer"), 0);
  }
  EXPECT_GE(relation.CreateIndexFromText("Leer", u"(@Upper(S))", nullptr, 0, false), 0) << Message();
}

}  // namespace
