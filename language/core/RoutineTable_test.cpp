// The built-in routines against the built-in name table, over all rows:
// after the language core's start-up every name of a routine group has a
// body of its own, every body has a name, and the dispatchers' lists of
// routine codes say of each code what its row says of it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "language/code/BuiltinNames.h"
#include "language/code/RoutineCodes.h"
#include "language/core/KdbLanguageCore.h"
#include "language/routines/KdbDateTimeRoutines.h"
#include "language/routines/KdbNumericRoutines.h"
#include "language/routines/KdbTextRoutines.h"
#include "language/solver/BuiltinRoutines.h"

namespace {

constexpr uint8_t FirstRoutineGroup = ocGroupDateTime;
constexpr uint8_t LastRoutineGroup = ocGroupTextAttribute;

bool IsRoutineGroup(uint8_t Group) { return Group >= FirstRoutineGroup && Group <= LastRoutineGroup; }

std::string Place(uint8_t Group, uint8_t Code) { return std::to_string(Group) + "/" + std::to_string(Code); }

// The parameters of a row, each name with its type: "Table, IndexNo:
// Integer; Mode: String" gives (Table, Integer), (IndexNo, Integer),
// (Mode, String).
std::vector<std::pair<std::string, std::string>> Parameters(const std::string& Text) {
  auto trim = [](std::string S) {
    const size_t first = S.find_first_not_of(' ');
    const size_t last = S.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : S.substr(first, last - first + 1);
  };
  std::vector<std::pair<std::string, std::string>> parameters;
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find(';', start);
    if (end == std::string::npos) end = Text.size();
    const std::string part = Text.substr(start, end - start);
    const size_t colon = part.find(':');
    const std::string type = colon == std::string::npos ? std::string() : trim(part.substr(colon + 1));
    const std::string names = part.substr(0, colon);
    size_t from = 0;
    while (from <= names.size()) {
      size_t comma = names.find(',', from);
      if (comma == std::string::npos) comma = names.size();
      parameters.emplace_back(trim(names.substr(from, comma - from)), type);
      from = comma + 1;
    }
    start = end + 1;
  }
  return parameters;
}

bool AllOfType(const TKdbResWord& Row, const std::string& Type, size_t Count) {
  const auto parameters = Parameters(Row.ParamText);
  if (parameters.size() != Count) return false;
  for (const auto& parameter : parameters)
    if (parameter.second != Type) return false;
  return true;
}

class RoutineTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterKdbLanguageCore();
    TKdbResWords table;
    CopyBuiltinTable(table);
    for (TKdbResWord& row : table)
      if (IsRoutineGroup(row.Group)) FRows.push_back(std::move(row));
  }
  void TearDown() override { ResetKdbLanguageCore(); }

  // The first row of Group and Code (the one the code printer shows); nil
  // when the code has no name.
  const TKdbResWord* Row(uint8_t Group, uint8_t Code) const {
    for (const TKdbResWord& row : FRows)
      if (row.Group == Group && row.Code == Code) return &row;
    return nullptr;
  }

  std::vector<TKdbResWord> FRows;
};

TEST_F(RoutineTableTest, EveryNamedRoutineHasABodyOfItsOwn) {
  ASSERT_GT(FRows.size(), 200u);
  for (const TKdbResWord& row : FRows)
    EXPECT_TRUE(HasOwnBuiltinRoutine(row.Group, row.Code)) << row.Name << " " << Place(row.Group, row.Code);
}

TEST_F(RoutineTableTest, EveryBodyHasAName) {
  // The string group keeps two bodies that no name compiles to; code
  // written by hand still reaches them.
  const std::set<std::pair<int, int>> unnamed = {
      {ocGroupString, int(TKdbStringCode::StripHtml)}, {ocGroupString, int(TKdbStringCode::HtmlEncode)}};
  for (int group = FirstRoutineGroup; group <= LastRoutineGroup; ++group)
    for (int code = 0; code < 256; ++code) {
      if (!HasOwnBuiltinRoutine(uint8_t(group), uint8_t(code))) continue;
      const bool named = Row(uint8_t(group), uint8_t(code)) != nullptr;
      EXPECT_NE(named, unnamed.count({group, code}) == 1) << Place(uint8_t(group), uint8_t(code));
    }
}

TEST_F(RoutineTableTest, OnlyTheStringGroupReadsTheArgumentOfACodeWithoutABody) {
  for (int group = FirstRoutineGroup; group <= LastRoutineGroup; ++group) {
    // Code 0 has no routine in any group.
    ASSERT_FALSE(HasOwnBuiltinRoutine(uint8_t(group), 0));
    EXPECT_EQ(FindBuiltinRoutine(uint8_t(group), 0) != nullptr, group == ocGroupString) << group;
  }
}

// The real routines of group 202 read a Real and give a number; the index
// routines of group 203 take an index number.
TEST_F(RoutineTableTest, TheDispatchersListsAgreeWithTheRows) {
  for (int code = 0; code < 256; ++code) {
    const TKdbResWord* math = Row(ocGroupMath, uint8_t(code));
    const bool real =
        math && AllOfType(*math, "Real", 1) && (math->ResultType == "Real" || math->ResultType == "Integer");
    EXPECT_EQ(IsRealMathRoutine(uint8_t(code)), real) << Place(ocGroupMath, uint8_t(code));

    const TKdbResWord* table = Row(ocGroupTable, uint8_t(code));
    bool takesIndexNo = false;
    if (table)
      for (const auto& parameter : Parameters(table->ParamText)) takesIndexNo |= parameter.first == "IndexNo";
    EXPECT_EQ(IsIndexTableRoutine(uint8_t(code)), takesIndexNo) << Place(ocGroupTable, uint8_t(code));
  }
}

// The plain routines found by code serve the rows of their kind.
TEST_F(RoutineTableTest, ThePlainRoutinesFoundByCodeFitTheirRows) {
  for (int code = 0; code < 256; ++code) {
    const auto place = [&](uint8_t Group) { return Place(Group, uint8_t(code)); };
    if (FindRealRoutine(code)) {
      const TKdbResWord* row = Row(ocGroupMath, uint8_t(code));
      EXPECT_TRUE(row && AllOfType(*row, "Real", 1) && row->ResultType == "Real") << place(ocGroupMath);
    }
    if (FindIntegerPairRoutine(code)) {
      const TKdbResWord* row = Row(ocGroupMisc, uint8_t(code));
      EXPECT_TRUE(row && AllOfType(*row, "Integer", 2) && row->ResultType == "Integer") << place(ocGroupMisc);
    }
    const TKdbResWord* dateTime = Row(ocGroupDateTime, uint8_t(code));
    const bool stampPart = dateTime && AllOfType(*dateTime, "DateTime", 1) && dateTime->ResultType == "Integer";
    EXPECT_EQ(FindStampPartRoutine(code) != nullptr, stampPart) << place(ocGroupDateTime);
    const TKdbResWord* search = Row(ocGroupSearch, uint8_t(code));
    EXPECT_EQ(FindSearchCountRoutine(code) != nullptr, search && search->ResultType == "Integer")
        << place(ocGroupSearch);
    EXPECT_EQ(FindSearchTextRoutine(code) != nullptr, search && search->ResultType == "String")
        << place(ocGroupSearch);
    EXPECT_EQ(FindTextAttributeRoutine(code) != nullptr, Row(ocGroupTextAttribute, uint8_t(code)) != nullptr)
        << place(ocGroupTextAttribute);
  }
}

}  // namespace
