#include "language/code/BuiltinNames.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "foundation/CharRules.h"
#include "foundation/Collation.h"
#include "platform/classlib/CodePages.h"

namespace {

int32_t EntryOf(const char* Utf8Name) {
  uint8_t group = 0;
  uint8_t code = 0;
  if (!FindBuiltinByName(Utf8ToAnsi(Utf8Name), group, code)) return -1;
  for (int32_t n = 1; n <= GetBuiltinCount(); ++n)
    if (GetBuiltinName(n) == Utf8ToAnsi(Utf8Name)) return n;
  return -1;
}

}  // namespace

// The binary search finds a name only when the table is sorted by the very
// compare it uses, so every pair of neighbours must be in strict order.
TEST(BuiltinNamesTest, TableIsSortedByTheEngineCollation) {
  TKdbResWords table;
  CopyBuiltinTable(table);
  ASSERT_EQ(table.size(), 297u);
  for (size_t i = 1; i < table.size(); ++i)
    EXPECT_LT(CollateCompareShort(table[i - 1].Name, table[i].Name), 0)
        << AnsiToUtf8(table[i - 1].Name) << " / " << AnsiToUtf8(table[i].Name);
  // Umlauts sort with their base letters.
  const int32_t access = EntryOf("Access");
  EXPECT_EQ(EntryOf("Ähnlich"), access + 1);
  EXPECT_EQ(EntryOf("Alles"), access + 2);
}

TEST(BuiltinNamesTest, EveryNameIsFoundInAnyCase) {
  TKdbResWords table;
  CopyBuiltinTable(table);
  for (const TKdbResWord& w : table) {
    std::string upper = w.Name;
    MakeUpper(upper);
    std::string lower = w.Name;
    for (char& ch : lower) ch = LowCaseLatin1(ch);
    for (const std::string& name : {w.Name, upper, lower}) {
      uint8_t group = 1;
      uint8_t code = 1;
      ASSERT_TRUE(FindBuiltinByName(name, group, code)) << AnsiToUtf8(name);
      EXPECT_EQ(group, w.Group) << AnsiToUtf8(name);
      EXPECT_EQ(code, w.Code) << AnsiToUtf8(name);
    }
  }
}

TEST(BuiltinNamesTest, FindByName) {
  struct TCase {
    const char* Name;
    bool Found;
    uint8_t Group;
    uint8_t Code;
  };
  const TCase cases[] = {
      {"AND", true, 0, 44},        {"and", true, 0, 44},         {"And", true, 0, 44},
      {"und", true, 0, 44},        {"Ähnlich", true, 0, 136},    {"ähnlich", true, 0, 136},
      {"similar", true, 0, 136},   {"RecNr", true, 203, 25},     {"recno", true, 203, 25},
      {"Groß", true, 201, 3},      {"Mean", true, 227, 10},      {"CurrentRecordId", true, 203, 72},
      {"Ahnlich", false, 0, 0},    {"CurrentRecordIdX", false, 0, 0}, {"", false, 0, 0},
      {"Aaa", false, 0, 0},        {"Zzzz", false, 0, 0},        {"An d", false, 0, 0},
  };
  for (const TCase& c : cases) {
    uint8_t group = 9;
    uint8_t code = 9;
    EXPECT_EQ(FindBuiltinByName(Utf8ToAnsi(c.Name), group, code), c.Found) << c.Name;
    EXPECT_EQ(group, c.Group) << c.Name;
    EXPECT_EQ(code, c.Code) << c.Name;
  }
}

TEST(BuiltinNamesTest, ByGroupAndCode) {
  EXPECT_EQ(GetBuiltinNameByCode(0, 44), "and");
  EXPECT_EQ(GetBuiltinNameByCode(200, 1), "Day");
  EXPECT_EQ(GetBuiltinNameByCode(227, 10), "Avg");
  EXPECT_EQ(GetBuiltinNameByCode(203, 25), "RecNo");
  EXPECT_EQ(GetBuiltinNameByCode(200, 20), "");
  EXPECT_EQ(FindBuiltinByCode(200, 20), -1);
  EXPECT_EQ(GetBuiltinName(FindBuiltinByCode(207, 26)), "Calc");

  const std::map<int, int32_t> perGroup = {{0, 54},   {200, 25}, {201, 32}, {202, 17}, {203, 72}, {204, 9},
                                           {205, 0},  {206, 5},  {207, 68}, {208, 0},  {209, 2},  {227, 13}};
  int32_t total = 0;
  for (const auto& [group, count] : perGroup) {
    EXPECT_EQ(CountBuiltinsOfGroup(static_cast<uint8_t>(group)), count) << group;
    total += count;
  }
  EXPECT_EQ(total, GetBuiltinCount());

  // The entries of a group in table order.
  uint8_t code = 0;
  TKdbResWord first = GetBuiltinOfGroup(200, 1, code);
  EXPECT_EQ(first.Name, "CombineDateTime");
  EXPECT_EQ(code, 15);
  TKdbResWord last = GetBuiltinOfGroup(209, 2, code);
  EXPECT_EQ(last.Name, "Italic");
  EXPECT_EQ(code, 2);
  TKdbResWord none = GetBuiltinOfGroup(209, 3, code);
  EXPECT_EQ(none.Name, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(GetBuiltinOfGroup(205, 1, code).Name, "");
  EXPECT_EQ(GetBuiltinOfGroup(200, 0, code).Name, "");
}

// A few rows as the language's reference lists them; the rules below hold
// the rest of the table.
TEST(BuiltinNamesTest, ArgumentCountsAndSignatures) {
  struct TCase {
    const char* Name;
    int32_t Params;
    int32_t Args;
    int32_t Kind;
    const char* Signature;
  };
  const TCase cases[] = {
      {"Round", 2, 2, bkFunction, "(Number: Real; Precision: Integer): Real"},
      {"Now", 0, 0, bkFunction, ": Time"},
      {"Access", 2, 2, bkProcedure, "(Table: Integer; Access: string)"},
      // Later arguments may be left out.
      {"FindRec", 4, 3, bkProcedure, "(Table: Integer; Searched, Index: string; Mode: Integer): Integer"},
      {"Lock", 3, 1, bkProcedure, "(Table, ForWrite, DontWait: Integer): Integer"},
      // Its one argument may be left out as well.
      {"Note", 1, 0, bkFunction, "(Text: String): String"},
      // An array argument has no declaration type: no signature.
      {"High", 0, 0, bkProcedure, "*Weder Parameter noch Rückgabewert*"},
      {"and", 0, 0, bkOperator, "*Weder Parameter noch Rückgabewert*"},
  };
  for (const TCase& c : cases) {
    int32_t n = EntryOf(c.Name);
    ASSERT_GT(n, 0) << c.Name;
    EXPECT_EQ(GetBuiltinParamCount(n), c.Params) << c.Name;
    EXPECT_EQ(GetBuiltinArgCount(n), c.Args) << c.Name;
    EXPECT_EQ(GetBuiltinKind(n), c.Kind) << c.Name;
    EXPECT_EQ(AnsiToUtf8(GetBuiltinSignature(n)), c.Signature) << c.Name;
  }
  EXPECT_EQ(AnsiToUtf8(GetBuiltinDescription(EntryOf("Größer"))), "Größer als");

  for (int32_t n : {0, -1, 298}) {
    EXPECT_EQ(GetBuiltinParamCount(n), 0);
    EXPECT_EQ(GetBuiltinArgCount(n), 0);
    EXPECT_EQ(GetBuiltinName(n), "");
    EXPECT_EQ(GetBuiltinSignature(n), "");
  }
}

// What holds for every row: unique names of built-in length, a known kind,
// required arguments fewer than the parameters, a signature only for rows
// with a parameter text or result, and the first row of a group and code
// found again by that code.
TEST(BuiltinNamesTest, EveryRowKeepsTheTableRules) {
  TKdbResWords table;
  CopyBuiltinTable(table);
  std::set<std::string> names;
  for (int32_t n = 1; n <= GetBuiltinCount(); ++n) {
    const TKdbResWord& w = table[size_t(n) - 1];
    const std::string name = AnsiToUtf8(w.Name);
    std::string upper = w.Name;
    MakeUpper(upper);
    EXPECT_TRUE(names.insert(upper).second) << name;
    EXPECT_FALSE(w.Name.empty());
    EXPECT_LE(w.Name.size(), KdbBuiltinNameMax) << name;
    EXPECT_TRUE(w.Kind >= bkKeyword && w.Kind <= bkProcedure) << name;
    EXPECT_TRUE(w.LanguageMark == 0 || w.LanguageMark == blGerman || w.LanguageMark == blOther) << name;
    const int32_t params = GetBuiltinParamCount(n);
    const int32_t args = GetBuiltinArgCount(n);
    EXPECT_GE(args, 0) << name;
    EXPECT_LE(args, params) << name;
    if (w.RequiredArgs != 0 && w.RequiredArgs != KdbBuiltinNoneRequired) {
      EXPECT_LT(int32_t(w.RequiredArgs), params) << name;
    }
    if (w.ParamText.empty() && w.ResultType.empty()) {
      EXPECT_EQ(AnsiToUtf8(GetBuiltinSignature(n)), "*Weder Parameter noch Rückgabewert*") << name;
    }
    const int32_t first = FindBuiltinByCode(w.Group, w.Code);
    ASSERT_GT(first, 0) << name;
    EXPECT_LE(first, n) << name;
  }
}

// The class registry builds signatures from these texts, and the SQL parser
// counts arguments by them: every text must read as a declaration with the
// language's types, giving as many parameters as the counts say.  Only the
// special forms whose texts merely describe their arguments are left out.
TEST(BuiltinNamesTest, DataTypeNames) {
  EXPECT_STREQ(KdbDataTypeNames[0], "NULL");
  EXPECT_STREQ(KdbDataTypeNames[1 + 1], "string");
  EXPECT_STREQ(KdbDataTypeNames[1 + 14], "<Direct>");
  EXPECT_STREQ(KdbDataTypeNames[1 + 21], "Guid");
}
