/*
 * Builds index definitions from text against small in-memory table layouts and compares the
 * resulting bytes, error codes and messages. The fixture adds one level 5 table that its tests
 * share under handle 1, and one test adds a level 3 table as handle 2. Both the long and the short
 * definition layouts are exercised, and the parsed form is checked once directly. Expected bytes
 * depend on column order, so new columns belong at the end of the list.
 */
#include <gtest/gtest.h>

#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbRelation.h"

namespace {

class CoreCoderIndexTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    // Column numbers follow this order from 1: Nr is 1, Name 2, Datum 3, Notiz 4 and Kurz 5.
    std::vector<TTestNewColumn> columns = {{"Nr", ctLongInt, 0, 0, ""},
                                           {"Name", ctString, 30, 0, ""},
                                           {"Datum", ctDate, 0, 0, ""},
                                           {"Notiz", ctMemo, 0, 0, ""},
                                           {"Kurz", ctString, 10, 0, ""}};
    // F1 to F11 become columns 6 to 16, enough fields to overflow the short list.
    for (int i = 1; i <= 11; ++i) columns.push_back({"F" + std::to_string(i), ctLongInt, 0, 0, ""});
    ASSERT_EQ(AddTable("T", 5, columns), 1);
  }
  // The first Count built entries as hex.
  template <typename TParts>
  static std::string Parts(const TParts& Definition, int Count) {
    // Each built entry is KdbKeyPartSize bytes, so Count entries are the first Count *
    // KdbKeyPartSize bytes.
    return ToHex(std::string(Definition.begin(), Definition.begin() + Count * KdbKeyPartSize));
  }
  TKdbRelation& Table(int16_t Handle) const { return *FSession->GetRelation(Handle); }
};

TEST_F(CoreCoderIndexTest, FieldListsWithDirectionAndWidth) {
  TKdbKeyPartArray parts{};
  ASSERT_EQ(Coder().BuildIndexDefinition(u"-Name:20, Datum", 1, parts), 0);
  // The sizes of numeric and date columns are asked from the table, so the expected bytes do not
  // fix them here.
  const int16_t dateSize = Table(1).GetColumnSize(3);
  // Name: column 2 descending, width 21, String; Datum: column 3, its size, Date.
  const std::string date = ToHex(std::string{char(dateSize & 0xFF), char(dateSize >> 8)});
  EXPECT_EQ(Parts(parts, 3), "02 80 15 00 01 03 00 " + date + " 06 00 00 00 00 00");
  // A column smaller than the directive keeps its size (String 10 holds 11
  // bytes); without a directive likewise.
  ASSERT_EQ(Coder().BuildIndexDefinition(u"Kurz:20, +Nr", 1, parts), 0);
  // Nr has a plus sign, which sets no flag: its column word stays 01 00.
  const int16_t nrSize = Table(1).GetColumnSize(1);
  EXPECT_EQ(Parts(parts, 2), "05 00 0B 00 01 01 00 " +
                                 ToHex(std::string{char(nrSize & 0xFF), char(nrSize >> 8)}) + " 10");
  TKdbParsedIndexDef entries{};
  TKdbByteSet only{};
  ByteSetInclude(only, 1);
  // The parsed form keeps the table number in front and pads to 8 bytes. The second slot is zero
  // and so ends the list.
  ASSERT_EQ(Coder().ParseIndexDefinition(u"-Name:20", 1, entries, only), 0);
  EXPECT_EQ(ToHex(std::string(entries.begin(), entries.begin() + 16)),
            "01 00 02 80 15 00 01 00 00 00 00 00 00 00 00 00");
}

TEST_F(CoreCoderIndexTest, ExpressionsOnALevelFiveTable) {
  TKdbKeyPartArray parts{};
  // Level 5 is above 4, so an expression without "@" is refused before it is compiled.
  EXPECT_EQ(Coder().BuildIndexDefinition(u"(Nr * 2)", 1, parts), -KdbErrorExpected);
  EXPECT_EQ(FSession->Services().GetErrorMessage(), "\"@\" erwartet");
  ASSERT_EQ(Coder().BuildIndexDefinition(u"(@Nr * 2)", 1, parts), 0);
  // Entry 0: column -1, width 8, HugeInt; entry 1 zero; the text from entry 2.
  EXPECT_EQ(Parts(parts, 2), "FF FF 08 00 14 00 00 00 00 00");
  // The text begins at byte 2 * 5 = 10: the length 7, then seven characters including the "@".
  EXPECT_EQ(std::string(parts.begin() + 10, parts.begin() + 18), std::string("\x07@Nr * 2"));
  TKdbKeyPartList old{};
  // A text this short is stored the same way in both layouts.
  ASSERT_EQ(Coder().BuildOldIndexDefinition(u"(@Nr * 2)", 1, old), 0);
  EXPECT_EQ(Parts(old, 2), "FF FF 08 00 14 00 00 00 00 00");
  EXPECT_EQ(std::string(old.begin() + 10, old.begin() + 18), std::string("\x07@Nr * 2"));
  // A text too long for the short list.
  EXPECT_EQ(Coder().BuildOldIndexDefinition(u"(@Nr * 2 + Nr * 2 + Nr * 2 + Nr * 2 + Nr * 2 + 1)", 1, old),
            -KdbErrorExpressionTooLong);
  EXPECT_EQ(Coder().BuildIndexDefinition(u"()", 1, parts), -KdbErrorFaultyIndexDef);
}

TEST_F(CoreCoderIndexTest, RefusedDefinitions) {
  TKdbKeyPartArray parts{};
  TKdbKeyPartList old{};
  const std::u16string eleven = u"F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11";
  EXPECT_EQ(Coder().BuildIndexDefinition(eleven, 1, parts), 0);
  // Entry 10, counted from 0, begins with the low byte of its column word.
  EXPECT_EQ(parts[10 * KdbKeyPartSize], 16);  // F11, column 16
  EXPECT_EQ(Coder().BuildOldIndexDefinition(eleven, 1, old), -KdbErrorTooManyKeyFields);
  // A memo column is found by name but cannot be part of a key.
  EXPECT_EQ(Coder().BuildIndexDefinition(u"Notiz", 1, parts), -KdbErrorWrongColumnType);
  EXPECT_EQ(WideToUtf8(AnsiToWide(FSession->Services().GetErrorMessage())),
            "Das Datenfeld \"Notiz\" hat nicht den erforderlichen Typ");
  // Without parentheses the text is read as a field list, where a plus after a field is an error.
  EXPECT_EQ(Coder().BuildIndexDefinition(u"Nr + 1", 1, parts), -KdbErrorFaultyIndexDef);
  EXPECT_EQ(Coder().BuildIndexDefinition(u"", 1, parts), -KdbErrorIncomplete);
}

TEST_F(CoreCoderIndexTest, KeysWiderThanTheTableAllows) {
  // Given one byte more than declared, as with Kurz, each column is 201 wide.
  ASSERT_EQ(AddTable("Alt", 3, {{"A", ctString, 200, 0, ""}, {"B", ctString, 200, 0, ""}, {"C", ctString, 200, 0, ""}}),
            2);
  TKdbKeyPartArray parts{};
  // Two columns make 402 and fit at level 3, while three make 603 and do not, so the limit lies
  // between.
  EXPECT_EQ(Coder().BuildIndexDefinition(u"A, B", 2, parts), 0);
  EXPECT_EQ(Coder().BuildIndexDefinition(u"A, B, C", 2, parts), -KdbErrorKeyTooLong);
  EXPECT_EQ(WideToUtf8(AnsiToWide(FSession->Services().GetErrorMessage())), "Index-Information zu groß");
}

}  // namespace
