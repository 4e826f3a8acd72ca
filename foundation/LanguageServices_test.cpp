/*
 * Checks the registration of the language core, then the double that stands in for it in tests.
 * The fixture registers the double, gives it the columns of one table and lets a services object
 * create its coder and solver. The tests compile texts with the coder and pass the resulting code
 * to the solver, which fetches field values through a callback.
 */
#include "foundation/LanguageServices.h"

#include <gtest/gtest.h>

#include <map>

#include "foundation/Precondition.h"
#include "foundation/tests/support/LanguageDoubles.h"

namespace {

TEST(LanguageCoreRegistryTest, MissingCoreIsEngineError187) {
  // The registration is shared by the whole process, so a core left by earlier code is removed
  // first.
  ResetLanguageCore();
  EXPECT_EQ(LanguageCore(), nullptr);
  try {
    RequireLanguageCore();
    FAIL() << "no exception";
  } catch (const EKdbEngine& e) {
    EXPECT_EQ(e.ErrorCode, 187);
    EXPECT_EQ(e.Description, u"no KestrelPL language core registered");
  }
}

TEST(LanguageCoreRegistryTest, RegisteringReplacesAndResetRemoves) {
  {
    TTestLanguageCoreScope first;
    EXPECT_EQ(LanguageCore(), &first.Core());
    auto second = std::make_unique<TTestLanguageCore>();
    // Ownership moves into the registry below; the plain pointer is kept only to compare
    // addresses.
    TTestLanguageCore* secondCore = second.get();
    RegisterLanguageCore(std::move(second));
    EXPECT_EQ(&RequireLanguageCore(), secondCore);
  }
  // The end of the scope removes whichever core is registered, here the second one, not only its
  // own.
  EXPECT_EQ(LanguageCore(), nullptr);
}

// A table 1 with the columns Name (String of 20), City (String of 30) and
// No (LongInt).
class LanguageDoublesTest : public ::testing::Test {
protected:
  LanguageDoublesTest() {
    // The width of a String column is one more than its length, so 20 characters give 21.
    FLanguage.Core().AddColumn(1, "Name", 1, 21, 1);
    FLanguage.Core().AddColumn(1, "City", 2, 31, 1);
    FLanguage.Core().AddColumn(1, "No", 3, 4, 16);
    FServices.CreateCoderAndSolver();
  }
  IKdbCoderServices& Coder() { return *FServices.Coder(); }
  IKdbSolverServices& Solver() { return *FServices.Solver(); }

  // Must stand before FServices: members are built in this order and destroyed in reverse, so a
  // core is registered before the services ask for a coder and solver.
  TTestLanguageCoreScope FLanguage;
  TKdbServices FServices{1};
};

TEST_F(LanguageDoublesTest, CompilesAColumnListIntoKeyParts) {
  TKdbKeyPartArray definition;
  // A filler other than 0 shows that the builder also clears the parts it does not use.
  definition.fill(0xEE);
  ASSERT_EQ(Coder().BuildIndexDefinition(u"Name, city ,-No", 1, definition), 0);
  // Five bytes a part, low byte first: column word, width, type. The third part, 03 80 04 00 10,
  // is column 3 with the top bit set by "-" for descending, width 4 and type 16.
  const uint8_t expected[] = {0x01, 0x00, 0x15, 0x00, 0x01, 0x02, 0x00, 0x1F,
                              0x00, 0x01, 0x03, 0x80, 0x04, 0x00, 0x10, 0x00};
  for (size_t i = 0; i < sizeof(expected); ++i) EXPECT_EQ(definition[i], expected[i]) << i;
  EXPECT_EQ(definition[1279], 0);

  TKdbKeyPartList key;
  ASSERT_EQ(Coder().BuildOldIndexDefinition(u"No", 1, key), 0);
  EXPECT_EQ(key[0], 3);
  EXPECT_EQ(key[5], 0);
}

TEST_F(LanguageDoublesTest, FaultyListsAreReported) {
  TKdbKeyPartArray definition;
  EXPECT_EQ(Coder().BuildIndexDefinition(u"Name, Street", 1, definition), -98);
  EXPECT_EQ(FServices.GetErrorMessage(), "Fehlerhafte Indexdefinition \"Name, Street\"");
  // A comma with no name after it is a fault, not an ignored blank entry.
  EXPECT_EQ(Coder().BuildIndexDefinition(u"Name,", 1, definition), -98);
  TKdbKeyPartList key;
  // Eleven parts exceed the limit of 10, while ten pass, even though they all name the same
  // column.
  EXPECT_EQ(Coder().BuildOldIndexDefinition(u"No,No,No,No,No,No,No,No,No,No,No", 1, key), -61);
  EXPECT_EQ(Coder().BuildOldIndexDefinition(u"No,No,No,No,No,No,No,No,No,No", 1, key), 0);
}

TEST_F(LanguageDoublesTest, EvaluatesOneComparisonOnTheReadersValue) {
  std::map<int16_t, int64_t> numbers = {{3, 42}};
  FLanguage.Core().FieldReader = [&](int16_t Table, int16_t Column, TKdbVariant& Value) {
    EXPECT_EQ(Table, 1);
    if (Column == 1)
      KdbVarSetString(Value, u"meier", false);
    else
      KdbVarSetInt(Value, false, numbers[Column]);
  };
  // Texts compare without regard to case: the reader's "meier" equals 'Meier'. The empty condition
  // gives empty code, reads no table and is True.
  struct Case {
    std::u16string Text;
    bool Expected;
  } cases[] = {
      {u"No = 42", true}, {u"No <> 42", false}, {u"No < 43", true},         {u"No >= 43", false},
      {u"No > -1", true}, {u"Name = 'Meier'", true}, {u"Name <= \"Ma\"", false}, {u"", true},
  };
  for (const Case& c : cases) {
    TKdbByteSet tables;
    TKdbCode code;
    ASSERT_EQ(Coder().CompileCondition(0, 1, c.Text, tables, code), 0);
    EXPECT_EQ(ByteSetContains(tables, 1), !c.Text.empty());
    // The error starts at -1 so that the 0 expected below must have been written by the solver.
    int32_t position = 0, error = -1;
    EXPECT_EQ(Solver().AnalyseCondition(0, code, position, error, 3), c.Expected);
    EXPECT_EQ(error, 0);
  }
  EXPECT_TRUE(Coder().SameCondition(1, u"No=42", u" No = 42 "));
  EXPECT_FALSE(Coder().SameCondition(1, u"No=42", u"No=43"));

  TKdbByteSet tables;
  TKdbCode code;
  EXPECT_EQ(Coder().CompileCondition(0, 1, u"Street = 1", tables, code), -50);
  EXPECT_EQ(Coder().CompileCondition(0, 1, u"No ~ 1", tables, code), -25);
  int32_t position = 1;
  EXPECT_EQ(Coder().Compile(0, 1, position, u"No=1", tables, code, tables), 0);
  // Four characters are read from position 1, so the position after the last is 5.
  EXPECT_EQ(position, 5);
}

TEST_F(LanguageDoublesTest, OperationsOutsideTheDoubleFailClearly) {
  TKdbVariant value;
  uint16_t level = 0;
  // The double raises an exception for what it does not cover, so a test cannot pass on an
  // invented result.
  EXPECT_THROW(Solver().EvaluateGuarded("", 3, value, level), EcvPreconditionFailed);
  TKdbParsedIndexDef entries;
  EXPECT_THROW(Coder().ParseIndexDefinition(u"Name", 1, entries, TKdbByteSet{}), EcvPreconditionFailed);
}

}  // namespace
