/*
 * Checks the type maps, the filter literals and the table path rule through tables of cases, each
 * run by one loop. The first two tests take the maps in both directions separately, because
 * several data types share a field type and the way back from a field type is a choice of its own.
 * The other two compare finished strings character by character. The tests share no state, and
 * most failure messages print the input or expected value so that the failing row can be found.
 */
#include "access/KdbDataSetDefs.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"

namespace {

using KdbDataSet::ColumnTypeToDataType, KdbDataSet::DataTypeToColumnType, KdbDataSet::DataTypeToFieldType,
    KdbDataSet::FieldTypeToDataType, KdbDataSet::FilterLiteral, KdbDataSet::TKdbDataType, KdbDataSet::TableFilePath,
    KdbDataSet::dtAutoInc, KdbDataSet::dtBlob, KdbDataSet::dtBoolean, KdbDataSet::dtByte, KdbDataSet::dtDate,
    KdbDataSet::dtDateTime, KdbDataSet::dtEnum, KdbDataSet::dtFloat, KdbDataSet::dtGuid, KdbDataSet::dtInteger,
    KdbDataSet::dtLargeInt, KdbDataSet::dtLink, KdbDataSet::dtMemo, KdbDataSet::dtRelation, KdbDataSet::dtSmallInt,
    KdbDataSet::dtString, KdbDataSet::dtTime, KdbDataSet::dtUnknown, KdbDataSet::dtWideMemo, KdbDataSet::dtWideString;

// The published table of the data types: column type and field type.
TEST(KdbDataTypeMapsTest, EveryDataTypeMapsToItsColumnAndFieldTypeAndBack) {
  struct Case {
    TKdbDataType DataType;
    int16_t ColumnType;
    TFieldType FieldType;
  };
  // The column types are written as plain numbers instead of the ct names, so a changed constant
  // fails here even though the table in the code would follow it silently.
  const Case cases[] = {
      {dtUnknown, -1, ftUnknown},           {dtString, 1, ftString},         {dtInteger, 16, ftInteger},
      {dtSmallInt, 2, ftSmallint},          {dtFloat, 3, ftFloat},           {dtByte, 4, ftSmallint},
      {dtBoolean, 5, ftBoolean},            {dtDate, 6, ftDate},             {dtMemo, 7, ftMemo},
      {dtEnum, 8, ftString},                {dtAutoInc, 9, ftAutoInc},       {dtLink, 10, ftString},
      {dtBlob, 11, ftBlob},                 {dtTime, 13, ftTime},            {dtRelation, 12, ftString},
      {dtDateTime, 17, ftDateTime},         {dtWideString, 18, ftWideString}, {dtWideMemo, 19, ftBlob},
      {dtLargeInt, 20, ftLargeint},         {dtGuid, 21, ftGuid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DataTypeToColumnType(c.DataType), c.ColumnType) << int(c.DataType);
    EXPECT_EQ(DataTypeToFieldType(c.DataType), c.FieldType) << int(c.DataType);
    // The way back works for each row because the column types are all different. The field types
    // are not: ftString stands in four rows, so no such check is made for them.
    EXPECT_EQ(ColumnTypeToDataType(c.ColumnType), c.DataType) << c.ColumnType;
  }
  // Columns no field can show, and codes outside the column types.
  for (const int32_t column : {int32_t(ctChar), int32_t(ctDirect), int32_t(ctHLine), 22, 255, 32767, -2})
    EXPECT_EQ(ColumnTypeToDataType(column), dtUnknown) << column;
  // Only the low seven bits count; beyond the last type nothing maps.
  EXPECT_EQ(DataTypeToColumnType(TKdbDataType(0x80 | dtFloat)), ctFloat);
  // dtGuid is the last row, so one more is the first index past the table and must fall back to
  // row 0.
  EXPECT_EQ(DataTypeToColumnType(TKdbDataType(dtGuid + 1)), -1);
  // 0x7F is the largest index the mask lets through.
  EXPECT_EQ(DataTypeToFieldType(TKdbDataType(0x7F)), ftUnknown);
}

TEST(KdbDataTypeMapsTest, EveryFieldTypeMapsToTheDataTypeThatHoldsIt) {
  struct Case {
    TFieldType FieldType;
    TKdbDataType DataType;
  };
  // Where field types share a data type, the choice is fixed here: ftWord widens to dtInteger,
  // ftCurrency and ftBCD go to dtFloat. ftWideMemo gives dtWideMemo, although dtWideMemo itself
  // shows as ftBlob.
  const Case cases[] = {
      {ftUnknown, dtUnknown},   {ftString, dtString},     {ftSmallint, dtSmallInt}, {ftInteger, dtInteger},
      {ftWord, dtInteger},      {ftBoolean, dtBoolean},   {ftFloat, dtFloat},       {ftCurrency, dtFloat},
      {ftBCD, dtFloat},         {ftDate, dtDate},         {ftTime, dtTime},         {ftDateTime, dtDateTime},
      {ftBytes, dtBlob},        {ftVarBytes, dtBlob},     {ftAutoInc, dtAutoInc},   {ftBlob, dtBlob},
      {ftMemo, dtMemo},         {ftGraphic, dtBlob},      {ftFmtMemo, dtMemo},      {ftTypedBinary, dtBlob},
      {ftWideString, dtWideString}, {ftLargeint, dtLargeInt}, {ftGuid, dtGuid},     {ftWideMemo, dtWideMemo},
  };
  // A field type added to the enumeration and its count stops the build until a row is added here.
  // Only the number of rows is compared, so a duplicate row would hide a missing one.
  static_assert(std::size(cases) == FieldTypeCount);
  for (const Case& c : cases) EXPECT_EQ(FieldTypeToDataType(c.FieldType), c.DataType) << int(c.FieldType);
}

TEST(KdbFilterLiteralTest, AValueBecomesTheLiteralOfItsDataType) {
  // Day and month differ, so a swapped order would show: 03.11.2009, not 11.03.2009.
  const TDateTime date = EncodeDate(2009, 11, 3);
  // Every part is nonzero, down to the 250 milliseconds, so each precision from 1 to 4 gives a
  // different text.
  const TDateTime time = EncodeTime(13, 45, 10, 250);
  struct Case {
    TVariant Value;
    TKdbDataType DataType;
    int32_t Precision;
    std::u16string Literal;
  };
  // Two quotes as input make six: each is doubled to four in all, and the outer pair is added. The
  // floats show 15 decimals and no thousands separators, and -9000000000 lies outside the 32-bit
  // range, so a narrowed value would fail.
  const Case cases[] = {
      {TVariant("O'Neil"), dtString, 0, u"'O''Neil'"},
      {TVariant(u"''"), dtWideString, 0, u"''''''"},
      {TVariant("{0A}"), dtGuid, 0, u"'{0A}'"},
      {TVariant(1.5), dtFloat, 0, u"1.500000000000000"},
      {TVariant(-1234567.25), dtFloat, 0, u"-1234567.250000000000000"},
      {TVariant(true), dtBoolean, 0, u"True"},
      {TVariant(false), dtBoolean, 0, u"False"},
      {TVariant::FromDateTime(date), dtDate, 0, u"03.11.2009"},
      {TVariant::FromDateTime(time), dtTime, 1, u"13"},
      {TVariant::FromDateTime(time), dtTime, 2, u"13:45"},
      {TVariant::FromDateTime(time), dtTime, 3, u"13:45:10"},
      {TVariant::FromDateTime(time), dtTime, 4, u"13:45:10.250"},
      {TVariant::FromDateTime(date + time), dtDateTime, 0, u"03.11.2009_13:45:10.250"},
      {TVariant(1234567), dtInteger, 0, u"1234567"},
      {TVariant(static_cast<long long>(-9000000000)), dtLargeInt, 0, u"-9000000000"},
      {TVariant("Haus"), dtEnum, 0, u"Haus"},
  };
  // The expected literal is converted to UTF-8 for the message, as a char16_t string does not
  // print as readable text.
  for (const Case& c : cases)
    EXPECT_EQ(FilterLiteral(c.Value, c.DataType, c.Precision), c.Literal) << WideToUtf8(c.Literal);
}

TEST(KdbTableFilePathTest, ANameIsJoinedToTheFolderAndGetsTheTableExtension) {
  struct Case {
    std::string Directory;
    std::string TableName;
    std::string Path;
  };
  // The rows cover a folder with and without a closing delimiter, names that ignore the folder (a
  // leading slash or backslash, a drive letter) and an empty folder. In the last row the dot of
  // v1.2 belongs to the folder, so the extension is still added.
  const Case cases[] = {
      {"/data", "Kunde", "/data/Kunde.dat"},
      {"/data/", "Kunde", "/data/Kunde.dat"},
      {"C:\\Daten\\", "Kunde.tab", "C:\\Daten\\Kunde.tab"},
      {"/data", "/other/Kunde", "/other/Kunde.dat"},
      {"/data", "\\other\\Kunde.x", "\\other\\Kunde.x"},
      {"/data", "D:Kunde", "D:Kunde.dat"},
      {"", "Kunde", "Kunde.dat"},
      {"", "sub/Kunde.dat", "sub/Kunde.dat"},
      {"/data/v1.2", "Kunde", "/data/v1.2/Kunde.dat"},
  };
  for (const Case& c : cases) {
    std::string path;
    TableFilePath(c.Directory, c.TableName, path);
    EXPECT_EQ(path, c.Path) << c.Directory << " + " << c.TableName;
  }
}

}  // namespace
