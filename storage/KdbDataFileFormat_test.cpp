/*
 * Pins, with literal inputs and results, the rules that reading and writing a table file depend
 * on: flag conversion, column widths, name fields, key parts, markers and block sizes. Each test
 * calls free functions on values it builds itself, so the tests share no state and can run in any
 * order. Many cases come in pairs that lie on both sides of the level or size at which a result
 * changes.
 */
#include "storage/KdbDataFileFormat.h"

#include <gtest/gtest.h>

#include "foundation/Memory.h"
#include "storage/KdbDataFileDefinitionBlock.h"

namespace {

// The same old value means different things by type and level: 8 becomes 0x28 on a SmallInt but
// 0x60 on a Link, and 0 on a Date still implies nullable.
TEST(DataFileFormatTest, OldFlagFormReadsByTypeAndLevel) {
  struct Case {
    int32_t Value;
    uint8_t Type;
    int16_t Level;
    int32_t Flags;
  } cases[] = {
      {8, ctLink, 2, 0x60},          // null-byte nibble on a Link: nullable, special, no null byte
      {8, ctRecordId, 3, 0x60},
      {8, ctSmallInt, 2, 0x28},
      {0, ctSmallInt, 2, 0},         // has a null byte at this level: nothing implied
      {0, ctDate, 1, 0x20},          // nullable through the value 0
      {0, ctString, 3, 0},           // cannot be NULL below level 4
      {0, ctString, 4, 0},           // may be NULL, has a null byte
      {3, ctFloat, 2, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FlagsFromOldForm(c.Value, c.Type, c.Level), c.Flags) << int(c.Type) << " at " << c.Level;

  // The way back loses information: 0x28 and 0x60 both become 8, so a reader needs the column type
  // to tell them apart. In 0x83 the low bits 1 and 2 survive and 0x80 is dropped.
  EXPECT_EQ(FlagsToOldForm(0x28), 8);
  EXPECT_EQ(FlagsToOldForm(0x60), 8);    // 0x40 stored as 8, 0x20 dropped
  EXPECT_EQ(FlagsToOldForm(0x83), 3);
}

TEST(DataFileFormatTest, WidthsAndLengths) {
  // The width counts the length prefix: 255 + 1 = 256, but 300 + 2 = 302. A WideString takes two
  // bytes per character, so 10 * 2 + 2 = 22.
  EXPECT_EQ(NewColumnWidth(ctString, 255, 0, 3), 256);
  EXPECT_EQ(NewColumnWidth(ctString, 300, 0, 4), 302);
  EXPECT_EQ(NewColumnWidth(ctWideString, 10, 0, 4), 22);
  EXPECT_EQ(NewColumnWidth(ctFloat, 2, 0, 1), 6);
  EXPECT_EQ(NewColumnWidth(ctFloat, 2, 0, 2), 8);
  EXPECT_EQ(NewColumnWidth(ctTime, 0, 2, 3), 2);
  EXPECT_EQ(NewColumnWidth(ctTime, 0, 3, 4), 4);
  EXPECT_EQ(NewColumnWidth(ctGuid, 0, 0, 4), 16);
  EXPECT_EQ(NewColumnWidth(ctRelation, 0, 0, 4), 0);

  // Size is the column width less one. For 302 with flag 8, the width 303 less the null byte and
  // two length bytes leaves 300; a WideString's remainder is then halved.
  struct Case {
    uint8_t Type;
    int16_t Size;
    int32_t Flags;
    int32_t Length;
  } cases[] = {
      {ctString, 20, 0, 20},     // width 21: one length byte
      {ctString, 21, 8, 20},     // and a null byte
      {ctString, 255, 0, 255},   // width 256
      {ctString, 301, 0, 300},   // width 302: two length bytes
      {ctString, 302, 8, 300},
      {ctWideString, 21, 0, 10},
      {ctWideString, 22, 8, 10},
  };
  for (const Case& c : cases) {
    TColumnDefinition def;
    def.Type = c.Type;
    def.Size = c.Size;
    def.Flags = c.Flags;
    EXPECT_EQ(ColumnDefinitionLength(def), c.Length) << c.Size;
  }

  EXPECT_EQ(DefaultColumnSize(ctString, 4), 512);
  EXPECT_EQ(DefaultColumnSize(ctFloat, 1), 6);
  EXPECT_EQ(DefaultColumnSize(ctFloat, 2), 8);
  EXPECT_EQ(DefaultColumnSize(ctTime, 4), 4);
  EXPECT_EQ(DefaultColumnSize(ctGuid, 4), 16);
  EXPECT_EQ(DefaultColumnSize(ctDirect, 4), 0);
  // An unknown type yields 0 instead of an error.
  EXPECT_EQ(DefaultColumnSize(99, 4), 0);
}

TEST(DataFileFormatTest, NullRulesByLevel) {
  EXPECT_FALSE(TypeCanBeNull(ctString, 3));
  EXPECT_TRUE(TypeCanBeNull(ctString, 4));
  EXPECT_FALSE(TypeCanBeNull(ctRecordId, 5));
  EXPECT_TRUE(TypeHasNullByte(ctSmallInt, 1));
  EXPECT_FALSE(TypeHasNullByte(ctMemo, 4));
  // Char gains its null byte only at level 4, so the same definition is one byte wider there.
  EXPECT_FALSE(TypeHasNullByte(ctChar, 3));
  EXPECT_TRUE(TypeHasNullByte(ctChar, 4));
}

// Trailing underscores and everything from a space onward are cut off, and a parenthesis starts
// the linked table's name.
TEST(DataFileFormatTest, NameFieldsOfOldLevels) {
  struct Case {
    const char* Field;
    const char* Name;
    const char* Table;
  } cases[] = {
      {"Kunde", "Kunde", ""},
      {"Kunde___", "Kunde", ""},
      {"Kunde(Kunden)", "Kunde", "Kunden"},
      {"Artikel(Lager", "Artikel", "Lager"},   // cut before its ")"
      {"A.B x", "A.B", ""},
  };
  for (const Case& c : cases) {
    std::string name, table;
    ParseNameField(c.Field, name, table);
    EXPECT_EQ(name, c.Name) << c.Field;
    EXPECT_EQ(table, c.Table) << c.Field;
  }
  TColumnDefinition link;
  link.Type = ctLink;
  link.Name = "Kunde";
  link.LinkedTable = "Kundenstammdaten";
  // The limit covers the whole field: "Kunde(" takes 6 of 10 characters, which leaves "Kund" and
  // no closing parenthesis. The parser accepts such a cut field.
  EXPECT_EQ(ComposeNameField(link, 10), "Kunde(Kund");
}

// Names are compared without regard to case. "NAME" collides with "Name", and "_2" is taken by
// "name_2", so "_3" is next. A 40-character name is shortened to 38 to make room for the suffix.
TEST(DataFileFormatTest, UniqueColumnNames) {
  TTableDefinition columns(3);
  columns[0].Name = "Name";
  columns[1].Name = "NAME";
  columns[2].Name = "name_2";
  EXPECT_EQ(MakeUniqueColumnName(columns, 1, "NAME"), "NAME_3");
  const std::string long40(40, 'A');
  columns[0].Name = long40;
  EXPECT_EQ(MakeUniqueColumnName(columns, 1, long40), std::string(38, 'A') + "_2");
}

// Each part takes 5 bytes: column number, width and type. The parts follow the text's order,
// unknown names are skipped without failing, and column 0 ends the list. The String's width is 10
// + 1 = 11.
TEST(DataFileFormatTest, IdDefinitionText) {
  TTableDefinition columns(3);
  columns[0].Name = "Nr";
  columns[0].Type = ctRecordId;
  columns[0].Size = 3;
  columns[1].Name = "a,b";
  columns[1].Type = ctString;
  columns[1].Size = 10;
  columns[2].Name = "Ort";
  TKdbKeyPartList def{};
  EXPECT_TRUE(IdDefinitionFromText(u"ort, \"a,b\" ,unbekannt", columns, def));
  EXPECT_EQ(TcvMemory::ReadInt16(def.data(), 0), 3);
  EXPECT_EQ(TcvMemory::ReadInt16(def.data(), 5), 2);
  EXPECT_EQ(TcvMemory::ReadInt16(def.data(), 7), 11);
  EXPECT_EQ(def[9], ctString);
  EXPECT_EQ(TcvMemory::ReadInt16(def.data(), 10), 0);
  EXPECT_EQ(IdDefinitionToText(def, columns), u"Ort,\"a,b\"");
}

// Classic encryption at level 3 keeps what stands before the last semicolon and fails without one.
// At level 4 the marker depends on the method alone.
TEST(DataFileFormatTest, MarkerTexts) {
  struct Case {
    TKdbEncryptionMethod Method;
    int16_t Level;
    const char16_t* Password;
    bool Ok;
    const char* Marker;
  } cases[] = {
      {temNone, 3, u"x", true, ""},
      {temProtection, 2, u"Geheim", true, "Geheim"},
      {temClassic, 3, u"ab;c;123", true, "ab;c"},
      {temClassic, 3, u"abc", false, ""},
      {temClassic, 4, u"abc", true, "_en:kd_"},
      {temFastEncrypt, 4, u"x", true, "_en:kd_"},
      {temBlowfish, 4, u"x", true, "_en:bf_"},
      {temRijndael, 4, u"x", true, "_en:rj_"},
  };
  for (const Case& c : cases) {
    std::string marker;
    EXPECT_EQ(MarkerText(c.Method, c.Level, c.Password, marker), c.Ok) << int(c.Method);
    EXPECT_EQ(marker, c.Marker) << int(c.Method);
  }
}

TEST(DataFileFormatTest, DefinitionBlockPutsRecordsOnWholeBlocks) {
  // The records start at 16384 until the definition takes 3663 bytes.
  struct Case {
    int32_t Content;
    int64_t DataStart;
  } cases[] = {{0, 16384}, {100, 16384}, {3662, 16384}, {3663, 24576}, {11854, 24576}, {11855, 32768}};
  // The data start moves in steps of 8192 bytes: 3663 + 8191 = 11854 is the last content size that
  // still fits the second step.
  for (const Case& c : cases) EXPECT_EQ(KdbL5DefinitionOffset + DefinitionBlockSize(c.Content), c.DataStart) << c.Content;
}

TEST(DataFileFormatTest, Level5CheckLettersAreFixed) {
  // Part of the format: every program that opens a level-5 table checks
  // these letters.
  EXPECT_EQ(KdbLevel5CheckLetters[0].Position, 8);
  EXPECT_EQ(KdbLevel5CheckLetters[0].Letter, u'k');
  EXPECT_EQ(KdbLevel5CheckLetters[1].Position, 25);
  EXPECT_EQ(KdbLevel5CheckLetters[1].Letter, u'd');
  EXPECT_EQ(KdbLevel5CheckLetters[2].Position, 38);
  EXPECT_EQ(KdbLevel5CheckLetters[2].Letter, u'b');
  const std::u16string text = NewLevel5CheckText();
  EXPECT_TRUE(IsLevel5CheckText(text));
  std::u16string other = text;
  // Positions count from 1, so index 24 is position 25. The 39-character text still holds all
  // three letters and fails by its length.
  other[24] = u'x';
  EXPECT_FALSE(IsLevel5CheckText(other));
  EXPECT_FALSE(IsLevel5CheckText(text.substr(0, 39)));
}

}  // namespace
