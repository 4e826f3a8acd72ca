/*
 * Tests index definitions on two levels. The first tests check the packed bytes, the sums and the
 * limits directly on a definition, without a table. The others build a small relation with Make
 * and ask it to write definitions as text, to accept or reject them, and to find columns in a key.
 * Sizes in the cases are key bytes, so a String of 20 characters takes 21 with its length byte,
 * and texts show the size in characters instead.
 */
#include "storage/KdbIndexDef.h"

#include <gtest/gtest.h>

#include "foundation/Precondition.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "storage/tests/support/TestRelation.h"

namespace {

TEST(IndexDefTest, EntriesAndLengths) {
  const TKdbIndexDef def = IndexDefOf({{2, 21, ctString}, {0x8001, 4, ctLongInt}});
  // Column 2, size 0x15 = 21, type 1; then column 1 with the descending bit, stored low byte first
  // as 01 80. The last two bytes already belong to the empty entry that ends the list.
  EXPECT_EQ(ToHex(def.data(), 11), "02 00 15 00 01 01 80 04 00 10 00");
  EXPECT_EQ(IndexDefFieldCount(def), 2);
  EXPECT_EQ(IndexDefDataSize(def), 25);
  // 21 + 4 data bytes and 4 for the record number.
  EXPECT_EQ(GetKeyLength(def), 29);
  // The first field starts at 4 and is 21 bytes long.
  EXPECT_EQ(IndexDefFieldOffset(def, 1), 25);
  EXPECT_EQ(IndexDefFieldColumn(def, 2), 1);
  EXPECT_EQ(IndexDefFieldColumn(def, 0), 0);
  EXPECT_EQ(IndexDefFieldColumn(def, 257), 0);
  EXPECT_TRUE(IndexDefHasColumn(def, 1));
  EXPECT_FALSE(IndexDefHasColumn(def, 3));
  EXPECT_TRUE(IndexDefField(def, 1).IsDescending());
  EXPECT_EQ(IndexDefField(def, 1).Column(), 1);
  // MaxIndex is the last entry looked at, not a count: 1 allows entries 0 and 1, so the third
  // field is left out.
  EXPECT_EQ(IndexDefFieldCount(IndexDefOf({{1, 4, 16}, {2, 4, 16}, {3, 4, 16}}), 1), 2) << "MaxIndex counts";
  EXPECT_THROW(IndexDefField(def, 256), EcvPreconditionFailed);

  TKdbIndexDef flipped = def;
  IndexDefSetDescending(flipped, 1, true);
  IndexDefSetDescending(flipped, 2, false);
  // Out of range on purpose: the call must change nothing, where IndexDefField throws.
  IndexDefSetDescending(flipped, 257, true);
  EXPECT_EQ(ToHex(flipped.data(), 10), "02 80 15 00 01 01 00 04 00 10") << "only the top bit of the column word";

  TKdbIndexDef expression{};
  SetIndexDefExpression(expression, "@Upper(Name)", 41, ctString);
  // 0x29 is the size 41 and 0x0C the length of the 12-character text. The zeros from byte 5 to 9
  // are the empty entry 1.
  EXPECT_EQ(ToHex(expression.data(), 13), "FF FF 29 00 01 00 00 00 00 00 0C 40 55");
  EXPECT_TRUE(IsExpressionIndexDef(expression));
  EXPECT_EQ(IndexDefExpression(expression), "@Upper(Name)");
  EXPECT_EQ(IndexDefFieldCount(expression), 1);
  // 256 data bytes and the record number, not the 41 bytes of the value.
  EXPECT_EQ(GetKeyLength(expression), 260);

  TKdbIndexDef variable{};
  SetIndexDefField(variable, 0, KdbIndexVariable | 12, 4, ctLongInt);
  EXPECT_TRUE(IndexDefField(variable, 0).IsVariable());
  EXPECT_EQ(IndexDefField(variable, 0).Number(), 12);
  // The number of a variable must not be mistaken for a column, so Column gives 0 although Number
  // gives 12.
  EXPECT_EQ(IndexDefField(variable, 0).Column(), 0);
}

TEST(IndexDefTest, LimitsByLevel) {
  EXPECT_EQ(GetMaxIndexFields(3), 10);
  EXPECT_EQ(GetMaxIndexFields(4), 256);
  EXPECT_EQ(MaxKeySizeOfLevel(3), 512);
  EXPECT_EQ(MaxKeySizeOfLevel(5), 32767);
  EXPECT_EQ(MaxIndexExprLengthOfLevel(1), 40);
  EXPECT_EQ(MaxIndexExprLengthOfLevel(4), 255);
}

class IndexDefRelationTest : public ::testing::Test {
protected:
  // No (LongInt), Name and City (String 20); WideString W of 10
  // characters; Memo M; Big (String 80); Opt (String 20, nullable).
  TTestRelation& Make(int16_t Level) {
    // Each call replaces the relation, so a reference from an earlier call is no longer valid.
    R = std::make_unique<TTestRelation>(Services, Level);
    R->AddColumn(ctLongInt, "No");
    R->AddColumn(ctString, "Name", 0, 20);
    R->AddColumn(ctString, "City", 0, 20);
    R->AddColumn(ctWideString, "W", 0, 10);
    R->AddColumn(ctMemo, "M");
    R->AddColumn(ctString, "Big", 0, 80);
    // The nullable flag is set from level 4 on; below it Opt is an ordinary String.
    R->AddColumn(ctString, "Opt", Level >= 4 ? KdbColNullable : 0, 20);
    R->OpenForTest();
    return *R;
  }

  // Declared before R, so it is destroyed after the relation that was built with it.
  TKdbServices Services{1};
  std::unique_ptr<TTestRelation> R;
};

TEST_F(IndexDefRelationTest, DefinitionTexts) {
  TTestRelation& r = Make(4);
  const TKdbIndexDef def = IndexDefOf({{2, 21, ctString}, {3, 21, ctString}, {0x8001, 4, ctLongInt}});
  struct Case {
    bool UseNames;
    int32_t SizeMode;
    bool NumberForm;
    const char* Text;
  } cases[] = {
      {false, 0, false, "${Name}, ${City}, -${No}"},
      {true, 0, false, "Name, City, -No"},
      {false, 0, true, "$2, $3, -$1"},
      {true, 0, true, "2, 3, -1"},
      {false, 2, false, "${Name}:20, ${City}:20, -${No}:4"},
      {false, 1, false, "${Name}, ${City}, -${No}"},
  };
  // Size mode 0 writes no sizes, 2 writes each one, and 1 writes just those that differ from the
  // column's full size. These fields are all full size, so modes 0 and 1 give the same text.
  for (const Case& c : cases) {
    EXPECT_EQ(r.IndexDefToText(def, c.UseNames, c.SizeMode, c.NumberForm), c.Text) << c.Text;
    EXPECT_EQ(r.IndexDefToTextEx(def, c.UseNames, 3, c.SizeMode, c.NumberForm), c.Text);
  }
  // City is cut to 10 of its 20 characters and shows it. W takes 2 length bytes and 10 characters
  // of 2 bytes, 22 in all, so it is full and shows no size.
  EXPECT_EQ(r.IndexDefToText(IndexDefOf({{3, 11, ctString}, {4, 22, ctWideString}}), false, 1, false), "${City}:10, ${W}");
  // 12 bytes less the 2 length bytes leave 5 characters of 2 bytes.
  EXPECT_EQ(r.IndexDefToText(IndexDefOf({{4, 12, ctWideString}}), true, 2, true), "4:5");
  EXPECT_EQ(r.IndexDefToText(IndexDefOf({{6, 1202, ctString}}), true, 1, false), "Big:1200")
      << "all digits, and the characters that the two-byte length leaves";
  // Column 9 does not exist. The word 0x8000 has column number 0 but is not zero, so it does not
  // end the list and is shown as a descending unknown column.
  EXPECT_EQ(r.IndexDefToText(IndexDefOf({{9, 4, ctLongInt}, {0x8000, 4, ctLongInt}}), false, 0, true), "?, -?");
  EXPECT_EQ(r.IndexDefToText(IndexDefOf({{1, 4, ctLongInt}, {9, 4, ctLongInt}}), false, 0, false), "${No}, ?");
  TKdbIndexDef expression{};
  SetIndexDefExpression(expression, "@Upper(Name)", 41, ctString);
  EXPECT_EQ(r.IndexDefToText(expression, false, 0, false), "(@Upper(Name))");
  // 41 bytes less the length byte; mode 1 writes the size of an expression, which has no column to
  // compare with.
  EXPECT_EQ(r.IndexDefToText(expression, false, 1, false), "(@Upper(Name)):40");

  EXPECT_EQ(r.GetIndexDefText(4, false, 0, true), "") << "no index in the slot";
  r.SetIndex(4, def);
  EXPECT_EQ(r.GetIndexDefText(4, false, 0, true), "$2, $3, -$1");
}

TEST_F(IndexDefRelationTest, DefinitionChecks) {
  struct Case {
    int16_t Level;
    TKdbIndexDef Def;
    bool Valid;
    const char* What;
  } cases[] = {
      {4, IndexDefOf({{2, 21, ctString}, {0x8001, 4, ctLongInt}}), true, "names and a descending number"},
      {4, IndexDefOf({{9, 4, ctLongInt}}), false, "column 9 of 7"},
      {4, IndexDefOf({{2, 4, ctLongInt}}), false, "type differs from the column"},
      {4, IndexDefOf({{1, 8, ctLongInt}}), false, "size differs for a number"},
      {4, IndexDefOf({{6, 21, ctString}, {4, 8, ctWideString}}), true, "texts may be shorter"},
      {4, IndexDefOf({{5, 4, ctMemo}}), false, "memo"},
      {4, IndexDefOf({{1, 4, 22}}), false, "unknown type"},
      {4, IndexDefOf({{KdbIndexVariable | 1, 4, ctLongInt}}), false, "a variable"},
      {4, IndexDefOf({{3, 4, ctLinkOrder}}), true, "link order"},
      {4, IndexDefOf({{3, 2, ctLinkOrder}}), false, "link order of 2 bytes"},
      {4, IndexDefOf({{2, 1, ctString}}), false, "a String field without room for its length"},
      {4, IndexDefOf({{7, 2, ctString}}), false, "and its null byte"},
      {4, IndexDefOf({{7, 3, ctString}}), true, "a nullable String of one character"},
      {4, IndexDefOf({{1, 4, ctLongInt}, {KdbIndexExpression, 8, ctFloat}}), false, "an expression after the first"},
      {4, TKdbIndexDef{}, false, "no field"},
      {3, IndexDefOf({{2, 513, ctString}}), false, "513 key bytes below level 4"},
      {3, IndexDefOf({{2, 512, ctString}}), true, "512 key bytes below level 4"},
      {3, IndexDefOf({{2, 300, ctString}, {3, 213, ctString}}), false, "513 in two fields"},
      {4, IndexDefOf({{2, 32767, ctString}}), true, "32767 key bytes"},
      {4, IndexDefOf({{2, 32768, ctString}}), false, "32768 key bytes"},
      {4, IndexDefOf({{2, 32000, ctString}, {3, 768, ctString}}), false, "32768 in two fields"},
      {3, IndexDefOf({{1, 4, 16}, {1, 4, 16}, {1, 4, 16}, {1, 4, 16}, {1, 4, 16}, {1, 4, 16}, {1, 4, 16}, {1, 4, 16},
                  {1, 4, 16}, {1, 4, 16}}),
       true, "ten fields below level 4"},
      {3, IndexDefOf({{1, 4, 16}, {1, 4, 16}, {1, 4, 16}, {1, 4, 16}, {1, 4, 16}, {1, 4, 16}, {1, 4, 16}, {1, 4, 16},
                  {1, 4, 16}, {1, 4, 16}, {1, 4, 16}}),
       false, "eleven fields below level 4"},
  };
  // The level is fixed when a relation is made, so each case gets its own. Most size cases sit in
  // pairs around a limit, and sums count as well as single fields: 300 + 213 = 513 and 32000 + 768
  // = 32768 are one too many. The eleven fields take just 44 bytes, so it is their number that
  // fails. A nullable String needs a null byte, a length byte and room for one character, hence 3.
  for (Case& c : cases) EXPECT_EQ(Make(c.Level).IsValidIndexDef(c.Def), c.Valid) << c.What;

  TTestRelation& r = Make(4);
  TKdbIndexDef expression{};
  SetIndexDefExpression(expression, "@Name", 41, ctString);
  EXPECT_TRUE(r.IsValidIndexDef(expression));
  SetIndexDefExpression(expression, "@Name", 300, ctString);
  EXPECT_FALSE(r.IsValidIndexDef(expression)) << "more than the 256 bytes of an expression key";
  SetIndexDefExpression(expression, "@No", 2, ctLongInt);
  EXPECT_FALSE(r.IsValidIndexDef(expression)) << "too small for its value";
  // 5 bytes are enough for a LongInt, so the size is not what makes this definition invalid.
  SetIndexDefExpression(expression, "@No", 5, ctLongInt);
  SetIndexDefField(expression, 1, 1, 4, ctLongInt);
  EXPECT_FALSE(r.IsValidIndexDef(expression)) << "entry 1 must be empty";
}

TEST_F(IndexDefRelationTest, KeyFieldNumbers) {
  TTestRelation& r = Make(4);
  // The fields start at 4, 4 + 21 = 25 and 25 + 11 = 36.
  r.SetIndex(2, IndexDefOf({{2, 21, ctString}, {3, 11, ctString}, {1, 4, ctLongInt}}));
  struct Case {
    int32_t Column, Number, Offset;
  } cases[] = {{2, 1, 4}, {3, -1, -1}, {1, 3, 36}, {4, -1, -1}, {0, -1, -1}};
  // Column 3 is in the key but cut to 10 of its 20 characters, and the expected answer is the same
  // -1 as for a column the key does not have.
  for (const Case& c : cases) {
    // A start value that no case expects shows that the offset is also written when the column is
    // not found.
    int32_t offset = 99;
    EXPECT_EQ(r.GetKeyFieldNo(c.Column, 2, offset), c.Number) << c.Column;
    EXPECT_EQ(offset, c.Offset);
  }
  int32_t offset = 0;
  EXPECT_EQ(r.GetKeyFieldNo(2, 7, offset), -1) << "no index";
  TKdbIndexDef expression{};
  SetIndexDefExpression(expression, "@Name", 41, ctString);
  r.SetIndex(3, expression);
  // Column 2 is named in the expression's text, yet an expression key has no column fields to
  // find.
  EXPECT_EQ(r.GetKeyFieldNo(2, 3, offset), -1);
  EXPECT_EQ(offset, -1);
}

}  // namespace
