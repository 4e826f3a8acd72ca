/*
 * Holds the type mappings and the display names to literal numbers in place of most constants, so
 * that renumbering a code shows up as a failure. The name test runs first without a source of
 * class names, then with a fake one, and then with the fake removed.
 */
#include "foundation/EasyTypes.h"

#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"

namespace {

TEST(EasyTypesTest, ColumnTypeToEasyType) {
  // The position is the column type: entry 11, ctBlob, expects 11, and entry 12, ctRelation,
  // expects 0.
  const uint16_t expected[] = {3, 3, 1, 2, 1, 1, 5, 3, 1, 1, 1, 11, 0, 4, 1, 0, 1, 6, 3, 3, 1, 3};
  for (int16_t c = 0; c <= ctLastColumnType; ++c) EXPECT_EQ(ColumnTypeToEasyType(c), expected[c]) << c;
  EXPECT_EQ(ColumnTypeToEasyType(-1), 255);
  EXPECT_EQ(ColumnTypeToEasyType(ctBlob), KdbVtBlob);
  // Codes without a column type have no language type.
  for (int32_t c : {-2, 22, 157, 255, 32767, -32768}) EXPECT_EQ(ColumnTypeToEasyType(c), KdbVtEmpty) << c;
}

TEST(EasyTypesTest, EasyTypeToColumnType) {
  struct Case {
    uint16_t Type;
    int16_t Column;
  } cases[] = {{1, 20}, {2, 3},  {3, 18},  {4, 13},  {5, 6},    {6, 17},   {0, -1},   {7, -1},
               {8, -1}, {9, -1}, {10, -1}, {11, -1}, {254, -1}, {255, -1}, {1000, -1}};
  for (const Case& c : cases) EXPECT_EQ(EasyTypeToColumnType(c.Type), c.Column) << c.Type;
}

// Knows the single id 1001. Its name has letters outside ASCII and is handed over in ANSI, so the
// test passes only when EasyTypeName widens it through the code page.
class TFakeClassNames : public IEasyClassNames {
public:
  bool GetEasyClassName(uint16_t ClassId, std::string& Name) override {
    if (ClassId != 1001) return false;
    Name = Utf8ToAnsi("Größe");
    return true;
  }
};

TEST(EasyTypesTest, EasyTypeName) {
  struct Case {
    uint16_t Type;
    const char16_t* Name;
  } cases[] = {{1, u"Integer"},
               {2, u"Real"},
               {3, u"String"},
               {4, u"Time"},
               {5, u"Date"},
               {6, u"DateTime"},
               {7, u"Object"},
               {8, u"OleObject"},
               {255, u"Nothing"},
               {0, u"<Unknown type>"},
               {9, u"<Unknown type>"},
               {10, u"<Unknown type>"},
               {11, u"<Unknown type>"},
               {254, u"<Unknown type>"},
               {1001, u"<Unknown type>"}};
  // No source is installed yet, so even 1001 is unknown here.
  for (const Case& c : cases) EXPECT_EQ(EasyTypeName(c.Type), c.Name) << c.Type;

  TFakeClassNames names;
  SetEasyClassNames(&names);
  EXPECT_EQ(EasyTypeName(1001), u"Größe");
  // The fake answers False for 1000, which must give the unknown name and not an empty one.
  EXPECT_EQ(EasyTypeName(1000), u"<Unknown type>");
  EXPECT_EQ(EasyTypeName(3), u"String");
  // The installed pointer is global and names is local to this test, so it is removed before names
  // is destroyed.
  SetEasyClassNames(nullptr);
  EXPECT_EQ(EasyTypeName(1001), u"<Unknown type>");
}

}  // namespace
