/*
 * Checks how column definitions are sized, flagged, cloned, listed, described and streamed,
 * largely by comparing results with tables of expected numbers or with bytes laid out by hand.
 * Definitions come from the factory CreateColumnDef, from the class constructors or from
 * ReadColumnDef. The tests look at them through their getters, through the 568-byte TKdbFieldSpec
 * that ColumnDefToInfo fills, and through the stream form. Small helpers turn UTF-8 literals into
 * ANSI lists and byte arrays into rewound streams. No fixture is shared; tests that need
 * calculations or a solver set up a scope object from the test doubles first.
 */
#include "storage/KdbColumnDef.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "foundation/MemoryStream.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "foundation/tests/support/LanguageDoubles.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "storage/tests/support/CalculationDoubles.h"

namespace {

// Values given as UTF-8 source text.
TStringList Strings(std::initializer_list<std::string> Items) {
  // The definitions count ANSI characters, so the texts are converted first: "grün" is five bytes
  // in UTF-8 but has to arrive as four characters, which the stream test below counts on.
  TStringList list;
  for (const std::string& s : Items) list.Add(Utf8ToAnsi(s));
  return list;
}

// Returns a copy, so a test can patch the bytes without touching the stream they came from.
TBytes StreamBytes(TcvMemoryStream& Stream) {
  return TBytes(Stream.Memory(), Stream.Memory() + Stream.GetSize());
}

// Writing leaves the position behind the last byte, hence the rewind before the stream is handed
// out. In calls such as ReadColumnDef(*StreamOf(d)) the temporary pointer keeps the stream alive
// until the whole expression is done.
std::unique_ptr<TcvMemoryStream> StreamOf(const TBytes& Bytes) {
  auto stream = std::make_unique<TcvMemoryStream>();
  stream->WriteBuffer(Bytes.data(), int32_t(Bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// Flag 0x20 asks for a nullable column. Where NULL needs a byte of its own the factory adds flag
// 0x08 and one byte of size, so 0x20 becomes 0x28 and a SmallInt grows from 2 to 3. Types that
// keep 0x20 keep their size too. The text sizes follow from the default length of 80: 80 + 1 = 81
// for String, (80 + 1) * 2 + 1 = 163 for a nullable WideString.
TEST(ColumnDefTest, FactoryGivesEachTypeItsClassSizeAndFlags) {
  struct Case {
    int32_t Type;
    int32_t Flags;
    const std::type_info* Class;
    int16_t Size;
    int32_t FlagsAfter;
  } cases[] = {
      {ctChar, 0, &typeid(TKdbStringColumnDef), 1, 0},
      {ctChar, 0x20, &typeid(TKdbStringColumnDef), 2, 0x28},
      {ctString, 0, &typeid(TKdbStringColumnDef), 81, 0},
      {ctString, 0x20, &typeid(TKdbStringColumnDef), 82, 0x28},
      {ctWideString, 0x20, &typeid(TKdbStringColumnDef), 163, 0x28},
      {ctSmallInt, 0x20, &typeid(TKdbColumnDef), 3, 0x28},
      {ctFloat, 0, &typeid(TKdbNumberColumnDef), 8, 0},
      {ctFloat, 0x20, &typeid(TKdbNumberColumnDef), 9, 0x28},
      {ctByte, 0, &typeid(TKdbColumnDef), 1, 0},
      {ctBoolean, 0x20, &typeid(TKdbColumnDef), 2, 0x28},
      {ctDate, 0x20, &typeid(TKdbColumnDef), 4, 0x20},       // NULL is the date 0
      {ctMemo, 0x20, &typeid(TKdbColumnDef), 4, 0x20},
      {ctEnum, 0x20, &typeid(TKdbEnumColumnDef), 1, 0x20},   // NULL is the value 0
      {ctRecordId, 0x20, &typeid(TKdbRecordIdColumnDef), 4, 0x20},  // never nullable: no null byte
      {ctLink, 0x20, &typeid(TKdbAdlColumnDef), 4, 0x20},
      {ctBlob, 0, &typeid(TKdbColumnDef), 4, 0},
      {ctRelation, 0x20, &typeid(TKdbAdlColumnDef), 0, 0x20},
      {ctTime, 0, &typeid(TKdbTimeColumnDef), 4, 0},
      {ctTime, 0x20, &typeid(TKdbTimeColumnDef), 5, 0x28},
      {ctLongInt, 0x21, &typeid(TKdbColumnDef), 5, 0x29},
      {ctTimeStamp, 0x20, &typeid(TKdbColumnDef), 9, 0x28},
      {ctWideMemo, 0x20, &typeid(TKdbColumnDef), 4, 0x20},
      {ctHugeInt, 0, &typeid(TKdbColumnDef), 8, 0},
      {ctGuid, 0x20, &typeid(TKdbColumnDef), 17, 0x28},
  };
  // The null check has to be an ASSERT, since the lines after it dereference the result. typeid on
  // the dereferenced pointer yields the class of the object itself, not the base class the factory
  // returns.
  for (const Case& c : cases) {
    auto def = TKdbColumnDef::CreateColumnDef(c.Type, "Spalte", c.Flags);
    ASSERT_NE(def, nullptr) << c.Type;
    EXPECT_EQ(typeid(*def), *c.Class) << c.Type;
    EXPECT_EQ(def->Type(), c.Type);
    EXPECT_EQ(def->Size(), c.Size) << c.Type;
    EXPECT_EQ(def->Flags(), c.FlagsAfter) << c.Type;
    EXPECT_EQ(def->Name(), "Spalte");
    EXPECT_EQ(def->Offset(), 0);
  }
  // Codes without a definition class give a null pointer instead of an exception. 0x10001 is there
  // because its low 16 bits are 1, the code of String: a factory that cut the code to 16 bits
  // would accept it.
  for (int32_t type : {int32_t(ctDirect), int32_t(ctHLine), 22, 25, -1, 0x10001})
    EXPECT_EQ(TKdbColumnDef::CreateColumnDef(type, "x", 0), nullptr) << type;

  // A name of 300 characters is cut to 255, the longest short string. The casts below rely on the
  // classes confirmed by the table above.
  auto defaults = TKdbColumnDef::CreateColumnDef(ctTime, std::string(300, 'n'), 0);
  EXPECT_EQ(static_cast<TKdbTimeColumnDef&>(*defaults).Precision(), 4);
  EXPECT_EQ(defaults->Name().size(), 255u);
  EXPECT_EQ(static_cast<TKdbNumberColumnDef&>(*TKdbColumnDef::CreateColumnDef(ctFloat, "f", 0)).Decimals(), 2);
  EXPECT_EQ(static_cast<TKdbStringColumnDef&>(*TKdbColumnDef::CreateColumnDef(ctWideString, "w", 0)).GetLength(), 80);
}

// Size is worked out from the length the column can really keep. Up to 255 characters a String
// takes one extra byte, from 256 on it takes two, and flag 8 adds the null byte: 300 + 2 + 1 =
// 303. A WideString takes two bytes for each character and two more, so 10 gives 22. Char ignores
// the length asked for and keeps one character.
TEST(ColumnDefTest, TextAndTimeSizesFollowLengthAndPrecision) {
  struct TextCase {
    int16_t Type;
    int32_t Length;
    int32_t Flags;
    int16_t Size;
    int32_t Capacity;
  } texts[] = {
      {ctString, 255, 0, 256, 255},
      {ctString, 255, 8, 257, 255},
      {ctString, 256, 0, 258, 256},
      {ctString, 256, 8, 259, 256},
      {ctString, 300, 8, 303, 300},
      {ctString, 20, 0, 21, 20},
      {ctString, -5, 0, 1, 0},
      {ctString, 100000, 8, 32767, 32764},  // no more than a record holds
      {ctWideString, 10, 0, 22, 10},
      {ctWideString, 10, 8, 23, 10},
      {ctWideString, 100000, 0, 32766, 16382},
      {ctChar, 40, 8, 2, 1},
  };
  // The limit is 32767 bytes with the extras included. A String of 100000 with a null byte
  // therefore keeps 32767 - 2 - 1 = 32764 characters; a WideString must come out even, so it stops
  // at 32766 bytes, which is 32766 / 2 - 1 = 16382 characters.
  for (const TextCase& c : texts) {
    TKdbStringColumnDef def("t", c.Flags, c.Type, c.Length);
    EXPECT_EQ(def.Size(), c.Size) << c.Type << " of " << c.Length;
    EXPECT_EQ(def.GetLength(), c.Capacity) << c.Type << " of " << c.Length;
  }

  struct TimeCase {
    int32_t Precision;
    int32_t Flags;
    int16_t Kept;
    int16_t Size;
  } times[] = {{0, 0, 2, 2}, {7, 0, 2, 2}, {-1, 8, 2, 3}, {1, 0, 1, 2}, {2, 8, 2, 3}, {3, 0, 3, 4}, {4, 8, 4, 5}};
  // A precision outside 1 to 4 falls back to 2. Precisions 1 and 2 take two bytes, 3 and 4 take
  // four, and flag 8 adds one: precision 4 with a null byte makes 5.
  for (const TimeCase& c : times) {
    TKdbTimeColumnDef def("t", c.Flags, ctTime, c.Precision);
    EXPECT_EQ(def.Precision(), c.Kept) << c.Precision;
    EXPECT_EQ(def.Size(), c.Size) << c.Precision;
  }
}

// Values are numbered from 1, and 0 stands for no value, so GetValue gives an empty text for 0 and
// for numbers beyond the count. ValueOf compares with case and gives 0 for a text it does not
// find. A single character with a code up to 15 is taken as the number itself, even where, as with
// 15 here, only four values exist; code 16 is looked up as text and fails.
TEST(ColumnDefTest, EnumValues) {
  TKdbEnumColumnDef def("Farbe", 0, ctEnum, Strings({"rot", "grün", "blau", std::string(300, 'x')}));
  EXPECT_EQ(def.ValueCount(), 4);
  EXPECT_EQ(def.GetValue(4).size(), 255u);
  EXPECT_EQ(def.GetValue(0), "");
  EXPECT_EQ(def.GetValue(5), "");
  EXPECT_EQ(def.ValueOf("blau"), 3);
  EXPECT_EQ(def.ValueOf(std::string(1, '\x03')), 3);
  EXPECT_EQ(def.ValueOf(std::string(1, '\x0F')), 15);  // the code stands for the value, whatever the texts
  EXPECT_EQ(def.ValueOf(std::string(1, '\x10')), 0);
  EXPECT_EQ(def.ValueOf(""), 0);
  EXPECT_EQ(def.ValueOf("Blau"), 0);
  TKdbEnumColumnDef small("Farbe", 0, ctEnum, Strings({"rot", "grün"}));
  EXPECT_EQ(small.JoinValues(','), Utf8ToAnsi("rot,grün"));
}

TEST(ColumnDefTest, NullRulesAndCalculationKinds) {
  // The data file's rules, for 16-bit type codes.
  EXPECT_TRUE(IsNullableType(ctChar, 4));
  // Dates have a value of their own for NULL, so they need no extra byte. The two lines after this
  // use codes outside the range: 0x100 + ctSmallInt would pass for a SmallInt if just its low byte
  // were looked at.
  EXPECT_FALSE(NeedsNullByte(ctDate, 5));
  EXPECT_FALSE(IsNullableType(-1, 5));
  EXPECT_FALSE(NeedsNullByte(0x100 + ctSmallInt, 5));

  // SetNullable returns whether the column now carries a null byte. Setting it twice must not add
  // a second byte, and taking it back must remove both flags and the byte, so the size goes 2, 3,
  // 3, 2.
  TKdbColumnDef number("n", 0, ctSmallInt);
  EXPECT_TRUE(number.SetNullable(true, 3));
  EXPECT_EQ(number.Flags(), 0x28);
  EXPECT_EQ(number.Size(), 3);
  EXPECT_TRUE(number.SetNullable(true, 3));  // once only
  EXPECT_EQ(number.Size(), 3);
  number.SetNullable(false, 3);
  EXPECT_EQ(number.Flags(), 0);
  EXPECT_EQ(number.Size(), 2);

  // With 3 as second argument a text column becomes nullable without a null byte: flag 0x20 is
  // set, 0x08 is not, and the size stays 21. The factory test above shows the same type with 0x28
  // and one byte more.
  TKdbStringColumnDef text("s", 0, ctString, 20);
  EXPECT_FALSE(text.SetNullable(true, 3));
  EXPECT_EQ(text.Flags(), 0x20);
  EXPECT_EQ(text.Size(), 21);

  // Declared ahead of the definitions that hold calculations, so it is destroyed after them.
  TTestCalculationFactoriesScope factories;
  struct Case {
    int32_t Flags;
    bool WithCalculation;
    uint8_t Kind;
  } cases[] = {{0, false, 0}, {1, false, 0}, {0, true, 1}, {4, true, 1}, {5, true, 2}, {1, true, 4}};
  // Without a calculation the kind is 0 whatever the flags say. With one, flag 1 decides first: if
  // it is clear the kind is 1, with or without flag 4; if it is set the kind is 2 together with
  // flag 4 and 4 without it.
  for (const Case& c : cases) {
    TKdbColumnDef def("c", c.Flags, ctLongInt);
    if (c.WithCalculation) def.SetCalculation(TKdbCalculation::CreateCalculation(nullptr, u"1", 4));
    EXPECT_EQ(def.CalculationKind(), c.Kind) << c.Flags;
  }
}

// Clone keeps the column's own description, here name, flags, size, offset and the name of the
// linked table. The calculation, the source, the table numbers and the index slot must come out
// empty or 0, so a copy has to be given them again. The fields are all set to values other than 0
// first, otherwise a wrongly copied one would go unnoticed.
TEST(ColumnDefTest, CloneCopiesTheDefinitionNotWhatTheTableFillsIn) {
  TTestCalculationFactoriesScope factories;
  TKdbAdlColumnDef link("Kunde", 0x20, ctLink, "Kunden");
  link.SetOffset(12);
  link.SetSource(3, 4);
  link.SetLinkedTableNo(7);
  link.SetPartnerTableNo(8);
  link.SetIndexSlot(2);
  link.SetCalculation(TKdbCalculation::CreateCalculation(nullptr, u"1", 4));
  auto copy = link.Clone();
  ASSERT_EQ(typeid(*copy), typeid(TKdbAdlColumnDef));
  const auto& adl = static_cast<const TKdbAdlColumnDef&>(*copy);
  EXPECT_EQ(adl.Name(), "Kunde");
  EXPECT_EQ(adl.Flags(), 0x20);
  EXPECT_EQ(adl.Size(), 4);
  EXPECT_EQ(adl.Offset(), 12);
  EXPECT_EQ(adl.LinkedTable(), "Kunden");
  EXPECT_EQ(adl.Calculation(), nullptr);
  EXPECT_EQ(adl.SourceTable(), 0);
  EXPECT_EQ(adl.LinkedTableNo(), 0);
  EXPECT_EQ(adl.PartnerTableNo(), 0);
  EXPECT_EQ(adl.IndexSlot(), 0);

  TKdbEnumColumnDef colours("Farbe", 0, ctEnum, Strings({"rot", "grün"}));
  EXPECT_EQ(static_cast<TKdbEnumColumnDef&>(*colours.Clone()).JoinValues(';'), Utf8ToAnsi("rot;grün"));
  TKdbTimeColumnDef time("Zeit", 8, ctTime, 1);
  EXPECT_EQ(static_cast<TKdbTimeColumnDef&>(*time.Clone()).Precision(), 1);
  TKdbRecordIdColumnDef id("Nr", 0, ctRecordId, "${Name}");
  EXPECT_EQ(static_cast<TKdbRecordIdColumnDef&>(*id.Clone()).IdDefinition(), "${Name}");

  // The check's condition is duplicated, not shared: the copy has another object with the same
  // text. Prepare(2) on the original must not show in the copy, whose prepared table starts at 0
  // again.
  TKdbCheckDef check("Positiv", TKdbCondition::CreateCondition(nullptr, u"Betrag > 0", 5));
  check.Condition()->Prepare(2);
  auto checkCopy = check.Clone();
  const auto& c = static_cast<const TKdbCheckDef&>(*checkCopy);
  EXPECT_EQ(c.Name(), "Positiv");
  ASSERT_NE(c.Condition(), nullptr);
  EXPECT_NE(c.Condition(), check.Condition());
  EXPECT_EQ(c.Condition()->Text(), u"Betrag > 0");
  EXPECT_EQ(c.Condition()->PreparedTable(), 0);
}

// Add returns the index of the new entry, counted from 0. GetItem throws EListError for an index
// equal to the count instead of returning null.
TEST(ColumnDefTest, ColumnListOwnsItsDefinitions) {
  TKdbColumnDefs defs;
  EXPECT_EQ(defs.Add(TKdbColumnDef::CreateColumnDef(ctString, "a", 0)), 0);
  EXPECT_EQ(defs.Add(TKdbColumnDef::CreateColumnDef(ctLongInt, "b", 0)), 1);
  EXPECT_EQ(defs.GetCount(), 2);
  EXPECT_EQ(defs.GetItem(1)->Name(), "b");
  EXPECT_THROW(defs.GetItem(2), EListError);
  defs.Clear();
  EXPECT_EQ(defs.GetCount(), 0);
}

TEST(ColumnDefTest, ColumnListKnowsWhetherItHoldsBlobColumns) {
  struct Case {
    int16_t Type;
    bool Blob;
  } cases[] = {{ctMemo, true},     {ctBlob, true},   {ctWideMemo, true}, {ctString, false},
               {ctWideString, false}, {ctLongInt, false}, {ctDate, false}, {ctLink, false}};
  // The answer has to follow the list through its whole life. It starts false with a plain column,
  // turns with the type under test, is not reset by a later plain column, and is forgotten by
  // Clear, so a reused list does not remember a blob column it no longer holds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type);
    TKdbColumnDefs defs;
    defs.Add(TKdbColumnDef::CreateColumnDef(ctLongInt, "id", 0));
    EXPECT_FALSE(defs.HasBlobColumns());
    defs.Add(TKdbColumnDef::CreateColumnDef(c.Type, "x", 0));
    EXPECT_EQ(defs.HasBlobColumns(), c.Blob);
    defs.Add(TKdbColumnDef::CreateColumnDef(ctString, "y", 0));
    EXPECT_EQ(defs.HasBlobColumns(), c.Blob);
    defs.Clear();
    EXPECT_FALSE(defs.HasBlobColumns());
    defs.Add(TKdbColumnDef::CreateColumnDef(ctString, "z", 0));
    EXPECT_FALSE(defs.HasBlobColumns());
  }
}

TEST(ColumnDefTest, TypeRules) {
  EXPECT_FALSE(IsScalarType(ctMemo));
  EXPECT_FALSE(IsScalarType(ctRelation));
  EXPECT_FALSE(IsScalarType(ctWideMemo));
  EXPECT_TRUE(IsScalarType(ctGuid));
  // The pair reads as target A taking source B, and the rule is not symmetric: Float takes
  // HugeInt, but LongInt does not take Float. Being the same type is not enough either, as
  // Relation with Relation shows.
  struct Case {
    int32_t A;
    int32_t B;
    bool Compatible;
  } cases[] = {
      {ctString, ctWideMemo, true}, {ctChar, ctMemo, true},     {ctString, ctSmallInt, false},
      {ctHugeInt, ctEnum, true},    {ctLink, ctRecordId, true}, {ctLongInt, ctFloat, false},
      {ctFloat, ctHugeInt, true},   {ctFloat, ctEnum, false},   {ctFloat, ctFloat, true},
      {ctDate, ctDate, true},       {ctDate, ctTimeStamp, false}, {ctGuid, ctString, false},
      {ctRelation, ctRelation, false}, {ctDirect, ctDirect, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ColumnTypesCompatible(c.A, c.B), c.Compatible) << c.A << " <- " << c.B;
  EXPECT_EQ(ColumnTypeName(ctSmallInt), "Int16");
  EXPECT_EQ(ColumnTypeName(ctTimeStamp), "DateTime");
  EXPECT_EQ(ColumnTypeName(ctDirect), "");
  EXPECT_EQ(ColumnTypeName(99), "");
}

// IsAssignable needs the solver for some pairs of types and not for others. Without one, a pair
// that needs it raises engine error 187, while an Enum column and a string are decided at once.
TEST(ColumnDefTest, AssignabilityAsksTheSolver) {
  TKdbServices services(1);
  try {
    IsAssignable(services, ctSmallInt, KdbVtInteger);
    // Makes the test fail if the call above returns; without it a missing exception would pass
    // unnoticed.
    FAIL() << "no solver";
  } catch (const EKdbEngine& e) {
    EXPECT_EQ(e.ErrorCode, 187);
  }
  EXPECT_TRUE(IsAssignable(services, ctEnum, KdbVtString));  // needs no solver
  TTestLanguageCoreScope language;
  services.CreateCoderAndSolver();
  EXPECT_TRUE(IsAssignable(services, ctSmallInt, KdbVtInteger));
  EXPECT_FALSE(IsAssignable(services, ctSmallInt, KdbVtString));
  EXPECT_TRUE(IsAssignable(services, ctLink, KdbVtString));
  EXPECT_TRUE(IsAssignable(services, ctRelation, KdbVtString));
  EXPECT_FALSE(IsAssignable(services, ctDate, KdbVtString));
  // Locals are destroyed in reverse order, so language goes before services. The coder and solver
  // are therefore freed by hand while the language doubles still exist.
  services.FreeCoderAndSolver();
}

// The field information record against bytes laid out by hand.
TEST(ColumnDefTest, FieldSpecLayout) {
  // The record is compared byte by byte at fixed offsets, so a compiler or field change that
  // alters its size has to stop the build. The offsets used here are 0 column number, 2 name, 43
  // flags, 44 calculation text, 300 extra text, 556 type, 560 length, 564 record offset and 566
  // size.
  static_assert(sizeof(TKdbFieldSpec::Bytes) == 568);
  TTestCalculationFactoriesScope factories;
  TKdbStringColumnDef name("Name", 0x2B, ctString, 20);
  name.SetOffset(0x11234);
  name.SetCalculation(TKdbCalculation::CreateCalculation(nullptr, u"@Vorname", 5));

  TKdbFieldSpec info;
  // The filler makes a skipped byte visible: whatever ColumnDefToInfo does not write still reads
  // 0xEE, and expected starts from the same filler.
  info.Bytes.fill(0xEE);
  ColumnDefToInfo(3, name, info, 5);
  TBytes expected(568, 0xEE);
  Put(expected, 0, Hex("03 00"));
  Put(expected, 2, Hex("4E 61 6D 65") /* Name */);
  Put(expected, 6, TBytes(37, 0));
  Put(expected, 43, Hex("2B"));
  Put(expected, 44, Hex("40 56 6F 72 6E 61 6D 65") /* @Vorname */);
  Put(expected, 52, TBytes(248, 0));
  Put(expected, 300, TBytes(256, 0));
  Put(expected, 556, Hex("01 00"));  // 558 and 559 stay as they were
  // Length 20 is 0x14. The column offset 0x11234 does not fit the two-byte field, so its low half
  // 0x1234 is stored. Size 0x16 is 22: 20 characters, the extra byte and the null byte that flag 8
  // in 0x2B stands for.
  Put(expected, 560, Hex("14 00 00 00 34 12 16 00"));
  EXPECT_EQ(ToHex(info.Bytes.data(), 568), ToHex(expected.data(), 568));
  // ColumnDefToInfo changes the definition it describes: bit 2 of 0x2B is cleared once it has been
  // passed on, which leaves 0x29, and the second call reports that.
  EXPECT_EQ(name.Flags(), 0x29);  // the marker is reported once
  ColumnDefToInfo(3, name, info, 4);
  EXPECT_EQ(info.Flags(), 0x29);
  EXPECT_EQ(info.CalcText(), "Vorname");  // "@" only from level 5

  // A Char column reports String of one character; a type without a length
  // leaves the field as it was; long texts are cut.
  TKdbStringColumnDef initial("Initiale", 0, ctChar, 1);
  info.Bytes.fill(0xEE);
  ColumnDefToInfo(1, initial, info, 3);
  EXPECT_EQ(HexAt(TBytes(info.Bytes.begin(), info.Bytes.end()), 556, 10), "01 00 EE EE 01 00 00 00 00 00");
  EXPECT_EQ(info.Size(), 1);

  TKdbColumnDef count(std::string(60, 'z'), 0, ctLongInt);
  info.Bytes.fill(0xEE);
  ColumnDefToInfo(2, count, info, 5);
  EXPECT_EQ(info.Name(), std::string(40, 'z'));
  EXPECT_EQ(info.Bytes[42], 0);
  EXPECT_EQ(info.Length(), int32_t(0xEEEEEEEE));
  EXPECT_EQ(info.Type(), ctLongInt);

  // Fifteen values of 20 characters and 14 commas make 314 characters, more than the field takes.
  // The text is cut to 255 and its last byte, at 555, stays zero.
  TStringList many;
  for (int i = 0; i < 15; ++i) many.Add(std::string(20, char('a' + i)));
  TKdbEnumColumnDef colours("Farbe", 0, ctEnum, many);
  ColumnDefToInfo(4, colours, info, 5);
  EXPECT_EQ(info.ExtraText(), FirstChars(colours.JoinValues(','), 255));
  EXPECT_EQ(info.Bytes[555], 0);

  // The extra text field serves different classes: enum values before, the linked table's name
  // here. The record still holds the long enum text, so this also shows that the shorter one
  // replaces it fully. The length field is shared in the same way by the time precision and the
  // decimals below.
  TKdbAdlColumnDef link("Kunde", 0, ctLink, "Kunden");
  ColumnDefToInfo(5, link, info, 5);
  EXPECT_EQ(info.ExtraText(), "Kunden");
  TKdbTimeColumnDef time("Zeit", 0, ctTime, 3);
  ColumnDefToInfo(6, time, info, 5);
  EXPECT_EQ(info.Length(), 3);
  TKdbNumberColumnDef price("Preis", 0, ctFloat, 4);
  price.SetCalculation(TKdbCalculation::CreateCalculation(nullptr, u"Menge * 2", 5));  // SQL: as it stands
  ColumnDefToInfo(7, price, info, 5);
  EXPECT_EQ(info.Length(), 4);
  EXPECT_EQ(info.CalcText(), "Menge * 2");
}

// The setters cut to the field and clear what a longer text left there.
TEST(ColumnDefTest, FieldSpecSetters) {
  TKdbFieldSpec info;
  info.Bytes.fill(0xEE);
  info.SetColumnNo(0x0102);
  info.SetName(std::string(50, 'n'));
  info.SetExtraText(std::string(300, 'x'));
  EXPECT_EQ(HexAt(TBytes(info.Bytes.begin(), info.Bytes.end()), 0, 2), "02 01");
  EXPECT_EQ(info.Name(), std::string(40, 'n'));
  EXPECT_EQ(info.Bytes[42], 0);
  EXPECT_EQ(info.ExtraText(), std::string(255, 'x'));
  EXPECT_EQ(info.Bytes[555], 0);
  // The short texts follow long ones in the same record, so leftovers of the n and x runs would
  // show up in the bytes checked next.
  info.SetName("ab");
  info.SetExtraText("");
  EXPECT_EQ(HexAt(TBytes(info.Bytes.begin(), info.Bytes.end()), 2, 4), "61 62 00 00");
  EXPECT_EQ(info.Bytes[42], 0);
  EXPECT_EQ(info.Bytes[300], 0);
  EXPECT_EQ(info.Bytes[554], 0);
  EXPECT_EQ(info.Bytes[43], 0xEE);  // the flags stay

  info.Bytes.fill(0xEE);
  info.SetFlags(0x28);
  info.SetCalcText("a+b");
  info.SetType(ctWideString);
  info.SetLength(30);
  // The two-byte fields differ in sign: 0x9234 must read back as a positive offset, while a size
  // of -2 is stored as FE FF and must read back negative.
  info.SetRecordOffset(0x9234);
  info.SetSize(-2);
  TBytes expected(568, 0xEE);
  Put(expected, 43, Hex("28 61 2B 62"));
  Put(expected, 47, TBytes(253, 0));
  Put(expected, 556, Hex("12 00"));
  Put(expected, 560, Hex("1E 00 00 00 34 92 FE FF"));
  EXPECT_EQ(ToHex(info.Bytes.data(), 568), ToHex(expected.data(), 568));
  EXPECT_EQ(info.RecordOffset(), 0x9234);
  EXPECT_EQ(info.Size(), -2);
}

// A caller's record need not hold the zero of its texts: each reader stops
// one character before the end of its field.
TEST(ColumnDefTest, FieldSpecReadersStayInsideTheirFields) {
  TKdbFieldSpec info;
  // No zero byte exists in the record. The F at 43 and the X at 300 lie right behind the name and
  // the calculation text, so a reader running over its end would bring them into the result.
  info.Bytes.fill('A');
  info.Bytes[43] = 'F';
  info.Bytes[300] = 'X';
  EXPECT_EQ(info.Name(), std::string(40, 'A'));
  EXPECT_EQ(info.CalcText(), std::string(255, 'A'));
  EXPECT_EQ(info.ExtraText(), "X" + std::string(254, 'A'));
}

// The stream form against bytes laid out by hand.
TEST(ColumnDefTest, StreamForm) {
  TKdbEnumColumnDef colours("Farbe", 0x20, ctEnum, Strings({"rot", "grün"}));
  const TBytes enumBytes = Hex(
      "08 00"                           // type
      "05 00 00 00 46 00 61 00 72 00 62 00 65 00"  // "Farbe"
      "20 00 00 00"                     // flags
      "01 00"                           // size
      "02 00"                           // two values
      "03 00 00 00 72 00 6F 00 74 00"   // "rot"
      "04 00 00 00 67 00 72 00 FC 00 6E 00");  // "grün"
  TcvMemoryStream out;
  colours.SaveToStream(out);
  EXPECT_EQ(ToHex(out.Memory(), size_t(out.GetSize())), ToHex(enumBytes.data(), enumBytes.size()));

  // Same order of parts as above: type 0x0D, a name of one character, flags 0x28, size 3, then the
  // precision as the part that belongs to the class. Size 3 is two bytes for precision 1 plus the
  // null byte.
  const TBytes timeBytes = Hex("0D 00 01 00 00 00 5A 00 28 00 00 00 03 00 01 00");
  auto read = TKdbColumnDef::ReadColumnDef(*StreamOf(timeBytes));
  ASSERT_EQ(typeid(*read), typeid(TKdbTimeColumnDef));
  EXPECT_EQ(read->Name(), "Z");
  EXPECT_EQ(read->Flags(), 0x28);
  EXPECT_EQ(read->Size(), 3);
  EXPECT_EQ(static_cast<TKdbTimeColumnDef&>(*read).Precision(), 1);

  // Every class reads back what it wrote.
  std::vector<std::unique_ptr<TKdbColumnDef>> defs;
  defs.push_back(std::make_unique<TKdbStringColumnDef>("Text", 8, ctWideString, 30));
  defs.push_back(std::make_unique<TKdbNumberColumnDef>("Preis", 0x20, ctFloat, 3));
  defs.push_back(std::make_unique<TKdbRecordIdColumnDef>("Nr", 0, ctRecordId, "${Name}, ${Ort}"));
  defs.push_back(std::make_unique<TKdbAdlColumnDef>("Kunde", 0, ctRelation, "Kunden"));
  defs.push_back(TKdbColumnDef::CreateColumnDef(ctGuid, "G", 0x20));
  // The position check shows that the reader consumes exactly what was written, which matters when
  // definitions follow each other in one stream. Comparing two field records covers class details
  // such as length or linked table without a cast for each class.
  for (const auto& def : defs) {
    TcvMemoryStream s;
    def->SaveToStream(s);
    s.SetPosition(0);
    auto back = TKdbColumnDef::ReadColumnDef(s);
    EXPECT_EQ(typeid(*back), typeid(*def));
    EXPECT_EQ(back->Name(), def->Name());
    EXPECT_EQ(back->Flags(), def->Flags());
    EXPECT_EQ(back->Size(), def->Size());
    EXPECT_EQ(s.GetPosition(), s.GetSize());
    TKdbFieldSpec a, b;
    ColumnDefToInfo(1, *def, a, 5);
    ColumnDefToInfo(1, *back, b, 5);
    EXPECT_EQ(a.Bytes, b.Bytes) << def->Name();
  }

  // A long text is cut to a short string.
  TcvMemoryStream longName;
  // The stored name has 255 characters, or 510 bytes behind the type and the length. The 90
  // inserted bytes are 45 more characters, which makes the claimed 300 true. The reader has to
  // step over the surplus to find the flags behind it, while the name keeps 255.
  TKdbRecordIdColumnDef(std::string(255, 'a'), 0, ctRecordId, "").SaveToStream(longName);
  TBytes bytes = StreamBytes(longName);
  Put(bytes, 2, Hex("2C 01 00 00"));  // the name claims 300 characters ...
  bytes.insert(bytes.begin() + 2 + 4 + 510, 90, 0x61);  // ... and has them
  auto cut = TKdbColumnDef::ReadColumnDef(*StreamOf(bytes));
  EXPECT_EQ(cut->Name(), std::string(255, 'a'));

  // Damaged streams.
  const TBytes damaged[] = {
      Hex("0D 00 01 00 00 00 5A 00 28 00 00 00 03"),           // short
      Hex("0E 00 01 00 00 00 5A 00 28 00 00 00 03 00"),        // Direct
      Hex("16 00 01 00 00 00 5A 00 28 00 00 00 03 00"),        // no such type
      Hex("02 00 01 00 00 00 5A 00 00 00 00 00 FF FF"),        // negative size
      Hex("08 00 01 00 00 00 5A 00 00 00 00 00 01 00 FF FF"),  // negative value count
      Hex("08 00 01 00 00 00 5A 00 00 00 00 00 01 00 05 00 01 00 00 00 61 00"),  // values missing
      Hex("01 00 FF FF FF 7F"),                                // a name longer than the stream
  };
  for (const TBytes& d : damaged) EXPECT_THROW(TKdbColumnDef::ReadColumnDef(*StreamOf(d)), EReadError) << ToHex(d.data(), d.size());
}

}  // namespace
