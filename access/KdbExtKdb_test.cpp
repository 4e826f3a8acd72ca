/*
 * Checks the dBase table against bytes laid out by hand, and the engine table against the rows it
 * reads back. The fixture opens a folder session with the table Kunde, whose structure the dBase
 * exports copy and whose session lends them its file system. An export defines its columns before
 * Open, then goes through Append, SetValue and Post for each row and ends with Close; the file is
 * then read through a second table object. Failure cases provoke ETable and look at its text or
 * code. Reading is the default mode, so only writers call SetWritingMode.
 */
#include "access/KdbExtKdb.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "access/tests/support/AccessFixture.h"
#include "access/tests/support/ExtTableRows.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/OSFileSystem.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbRelation.h"

namespace {

// The dBase file of the table Kunde (Name String 10, Nr SmallInt, Aktiv
// Boolean, Datum Date) with two rows, written by hand from the layout.
// Mark is the code-page mark (2 OEM 850, 3 Windows-1252), Name the first
// row's name as its 10 bytes.
std::string KundeDbf(const std::string& Mark, const std::string& Name) {
  // The two sizes from byte 8 on are little-endian: A100 is 161, made of the 32-byte header, four
  // 32-byte field entries and the 0D byte; 1A00 is 26, the deletion flag and fields of 10, 6, 1
  // and 8 bytes. Field offsets count the flag as byte 0, so Name starts at 1 and Nr at 1 + 10 =
  // 11. The zero runs are hex digits, two to a byte, which puts Mark at byte 12 + 17 = 29.
  return "03 5A 06 1A 02000000 A100 1A00" + std::string(17 * 2, '0') + Mark + "0000"
         // NAME C 10 at 1
         "4E414D45 00000000 000000 43 01000000 0A 00" + std::string(14 * 2, '0') +
         // NR N 6 at 11
         "4E52 000000000000000000 4E 0B000000 06 00" + std::string(14 * 2, '0') +
         // AKTIV L 1 at 17
         "414B5449 56 000000000000 4C 11000000 01 00" + std::string(14 * 2, '0') +
         // DATUM D 8 at 18
         "44415455 4D 000000000000 44 12000000 08 00" + std::string(14 * 2, '0') +
         "0D"
         // Name, "    12", "T", "20091103"
         "20" + Name + "202020203132 54 3230303931313033"
         // "Bo", "    -7", "F", no date
         "20 426F2020202020202020 20202020 2D37 46 2020202020202020"
         "1A 1A";
}

class ExtKdbTest : public AccessTest {
protected:
  void SetUp() override {
    AccessTest::SetUp();
    FSession = OpenFolderSession();
    ASSERT_GT(FSession, 0);
    ASSERT_GT(AddTable(FSession, "Kunde", 5,
                       {{"Name", ctString, 10}, {"Nr", ctSmallInt}, {"Aktiv", ctBoolean}, {"Datum", ctDate}}),
              0);
  }
  TKdbLocalSession& Session() { return Local(FSession); }
  // Tables keep a reference to this file system, so each table has to end before the session does.
  TcvFileSystem& FileSystem() { return *Session().Services().DirFileSystem(); }
  TKdbRelation& Kunde() { return *Session().GetRelation(Session().FindRelationNo("Kunde")); }

  // Exports the two rows of the fixture into Name through a dBase table.
  void ExportKunde(const std::string& Name, uint8_t CharSet, const std::u16string& FirstName) {
    TDBaseTable table(FileSystem());
    table.SetFileName(Name);
    table.SetCharSet(CharSet);
    table.SetWritingMode(1);
    // SetCharSet has to come first, because DefineFromRelation picks the file's code page from it:
    // 850 for OEM, otherwise 1252. The count 0 takes all four columns of Kunde, as the expected
    // bytes show.
    table.DefineFromRelation(Kunde(), 0);
    table.Open();
    table.Append();
    table.SetValue(0, FirstName);
    table.SetValue(1, u"12");
    table.SetValue(2, u"True");
    table.SetValue(3, u"03.11.2009");
    table.Post();
    // This row sets no date. Append blanks the whole record, so the field holds eight spaces and
    // not the first row's 20091103.
    table.Append();
    table.SetValue(0, u"Bo");
    table.SetValue(1, u"-7");
    table.SetValue(2, u"False");
    table.Post();
    table.Close();
  }

  // The rows of a dBase file read through the table.
  TExtRows ReadDbf(const std::string& Name, uint8_t CharSet) {
    TDBaseTable table(FileSystem());
    table.SetFileName(Name);
    table.SetCharSet(CharSet);
    table.Open();
    int64_t position = 0;
    // In the fixture's layout record 1 lies at 161 and record 2 at 161 + 26 = 187, so the position
    // has to rise with every row.
    const TExtRows rows = ReadExtRows(table, [&] {
      EXPECT_GT(table.GetPosition(), position);
      position = table.GetPosition();
    });
    // Past the last row the position is the file size: 161 + 2 * 26 + 2 end bytes = 215 for the
    // fixture, not the 213 where a third record would start.
    EXPECT_EQ(table.GetPosition(), table.GetSize());
    table.Close();
    return rows;
  }

  int16_t FSession = 0;
};

TEST_F(ExtKdbTest, DBaseExportWritesTheFixtureBytes) {
  ExportKunde(FDir / "k", ExtCharSetAnsi, u"M\u00fcller");
  EXPECT_EQ(ToHex(ReadWholeFile(FDir / "k.dbf").data(), ReadWholeFile(FDir / "k.dbf").size()),
            ToHex(HexString(KundeDbf("03", "4DFC6C6C6572 20202020"))));
  const TExtRows expected = {{u"M\u00fcller", u"12", u"True", u"03.11.2009"},
                                                             {u"Bo", u"-7", u"False", u""}};
  EXPECT_EQ(ReadDbf(FDir / "k.dbf", ExtCharSetAnsi), expected);
}

TEST_F(ExtKdbTest, DBaseOemCharacterSetWritesOemCodesAndReadsThemBack) {
  ExportKunde(FDir / "oem.dbf", ExtCharSetOem, u"B\u00e4r");
  // The umlaut is the single byte 84 in the OEM code page, where the ANSI text has E4; the name is
  // still padded to 10 bytes.
  EXPECT_EQ(ReadWholeFile(FDir / "oem.dbf"), Hex(KundeDbf("02", "428472 20202020202020")));
  const auto rows = ReadDbf(FDir / "oem.dbf", ExtCharSetOem);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], u"B\u00e4r");
}

TEST_F(ExtKdbTest, DBaseReadingSkipsDeletedRecords) {
  TBytes bytes = Hex(KundeDbf("03", "4DFC6C6C6572 20202020"));
  // Byte 161 is the first after the header and so the deletion flag of record 1. ReadCurrent steps
  // over that record, which makes "Bo" the first row.
  bytes[161] = '*';
  WriteWholeFile(FDir / "del.dbf", bytes);
  const auto rows = ReadDbf(FDir / "del.dbf", ExtCharSetAnsi);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], u"Bo");
}

TEST_F(ExtKdbTest, DBaseFileOfAnotherVersionCannotBeOpened) {
  TBytes bytes = Hex(KundeDbf("03", "4DFC6C6C6572 20202020"));
  // Only the version byte differs from a file that opens, so the failure can come from nothing
  // else.
  bytes[0] = 0x30;
  WriteWholeFile(FDir / "v30.dbf", bytes);
  TDBaseTable table(FileSystem());
  table.SetFileName(FDir / "v30");
  try {
    table.Open();
    FAIL() << "opened a file of version 0x30";
  } catch (const ETable& E) {
    EXPECT_EQ(std::string(E.what()), "Cannot open dBase file \"" + FDir / "v30.dbf" + "\".");
  }
}

TEST_F(ExtKdbTest, DBaseColumnOutsideTheFieldsRaisesNamingTheFile) {
  ExportKunde(FDir / "k.dbf", ExtCharSetAnsi, u"A");
  TDBaseTable table(FileSystem());
  table.SetFileName(FDir / "k.dbf");
  table.Open();
  table.First();
  // The fields are 0 to 3, so these two lie just outside either end. GetValue and SetValue both
  // check the index before they touch the record buffer.
  for (int32_t column : {-1, 4}) {
    try {
      table.GetValue(column);
      FAIL() << "read column " << column;
    } catch (const ETable& E) {
      EXPECT_NE(std::string(E.what()).find(FDir / "k.dbf"), std::string::npos) << E.what();
    }
    EXPECT_THROW(table.SetValue(column, u"1"), ETable);
  }
  table.Close();
}

TEST_F(ExtKdbTest, DBaseFileWithoutFieldsIsNotCreated) {
  TDBaseTable table(FileSystem());
  table.SetFileName(FDir / "none");
  table.SetWritingMode(1);
  // Without fields the header is no larger than the bare one, and Open raises before it creates
  // anything.
  EXPECT_THROW(table.Open(), ETable);
  // Fields defined, the file not created: no record to take a value.
  table.DefineFromRelation(Kunde(), 0);
  EXPECT_THROW(table.SetValue(0, u"x"), ETable);
}

TEST_F(ExtKdbTest, DBaseValueTooWideForItsFieldRaises) {
  TDBaseTable table(FileSystem());
  table.SetFileName(FDir / "wide.dbf");
  table.SetWritingMode(1);
  table.DefineFromRelation(Kunde(), 0);
  table.Open();
  table.Append();
  try {
    // Eight digits are meant for Nr, whose field is 6 characters wide; the value is refused, not
    // cut.
    table.SetValue(1, u"12345678");
    FAIL() << "stored a number wider than its field";
  } catch (const ETable& E) {
    EXPECT_STREQ(E.what(), "Error while setting dBase field value.");
    EXPECT_NE(E.Code, 0);
  }
  table.Close();
}

// ---------------------------------------------------------------------------
// KestrelDB tables

TExtRows ReadKdb(int16_t Session, const std::string& Name) {
  TExtKdbTable table(Session);
  table.SetFileName(Name);
  table.Open();
  const TExtRows rows = ReadExtRows(table);
  table.Close();
  return rows;
}

TEST_F(ExtKdbTest, KestrelDBExportMakesADatTableThatNeverTakesRecordIds) {
  TExtKdbTable table(FSession);
  table.SetFileName("Export");
  table.SetWritingMode(1);
  table.SetTableLevel(5);
  // Column definitions are numbered from 1, while the table's own calls count from 0: definition 2
  // is column 1 below.
  table.AddColumnDefinition(MakeFieldSpec(1, "Id", ctRecordId, 0));
  table.AddColumnDefinition(MakeFieldSpec(2, "Name", ctString, 20));
  table.AddColumnDefinition(MakeFieldSpec(3, "Menge", ctLongInt, 0));
  table.Open();
  // The dBase table completes its name in SetFileName; this one does so in Open, so the name is
  // checked after it.
  EXPECT_EQ(table.GetFileName(), "Export.dat");
  ASSERT_EQ(table.GetColumnCount(), 3);
  EXPECT_EQ(table.GetColumnName(1), "Name");
  EXPECT_EQ(table.GetColumnType(2), ctLongInt);
  // Deduction turns the literals into pointers, which gives both tuples the same type although the
  // names differ in length. The braced list needs that.
  for (const auto& [id, name, amount] : {std::tuple{u"77", u"M\u00fcller", u"5"}, std::tuple{u"78", u"Bo", u"6"}}) {
    table.Append();
    table.SetValue(0, id);
    table.SetValue(1, name);
    table.SetValue(2, amount);
    table.Post();
  }
  table.Close();
  EXPECT_TRUE(TcvOSFileSystem().FileExists(Folder() + "/Export.dat"));
  // The table drew its own RecordIds.
  const auto rows = ReadKdb(FSession, "Export");
  ASSERT_EQ(rows.size(), 2u);
  // The drawn number is not known beforehand, so the comparison starts at the second column;
  // below, the two ids are checked for not being 77 and 78 and for following each other.
  EXPECT_EQ(std::vector<std::u16string>(rows[0].begin() + 1, rows[0].end()),
            (std::vector<std::u16string>{u"M\u00fcller", u"5"}));
  EXPECT_EQ(rows[1][1], u"Bo");
  EXPECT_NE(rows[0][0], u"77");
  EXPECT_NE(rows[1][0], u"78");
  EXPECT_EQ(std::stoi(WideToUtf8(rows[1][0])), std::stoi(WideToUtf8(rows[0][0])) + 1);
}

TEST_F(ExtKdbTest, KestrelDBTableReportsSizeAndPosition) {
  TExtKdbTable writer(FSession);
  writer.SetFileName("Zahlen.dat");
  writer.SetWritingMode(1);
  writer.AddColumnDefinition(MakeFieldSpec(1, "N", ctLongInt, 0));
  writer.Open();
  for (int32_t i = 1; i <= 3; ++i) {
    writer.Append();
    writer.SetValue(0, AnsiToWide(std::to_string(i)));
    writer.Post();
  }
  writer.Close();
  TExtKdbTable reader(FSession);
  reader.SetFileName("Zahlen");
  reader.Open();
  // The size counts records and the position starts at 0: First gives 0, two Next calls give 2,
  // and the third leaves the last record, which makes Eof true.
  EXPECT_EQ(reader.GetSize(), 3);
  reader.First();
  EXPECT_EQ(reader.GetPosition(), 0);
  reader.Next();
  reader.Next();
  EXPECT_EQ(reader.GetPosition(), 2);
  EXPECT_FALSE(reader.Eof());
  reader.Next();
  EXPECT_TRUE(reader.Eof());
  reader.Close();
  // The table is closed in the session again.
  EXPECT_EQ(Session().FindRelationNo("Zahlen"), 0);
}

TEST_F(ExtKdbTest, KestrelDBColumnOutsideTheTableRaisesNamingTheFile) {
  TExtKdbTable table(FSession);
  table.SetFileName("Ziel");
  table.SetWritingMode(1);
  table.AddColumnDefinition(MakeFieldSpec(1, "A", ctString, 10));
  table.Open();
  table.Append();
  // The table has one column, so 0 is the only valid index and both neighbours must raise.
  for (int32_t column : {-1, 1}) {
    try {
      table.SetValue(column, u"x");
      FAIL() << "set column " << column;
    } catch (const ETable& E) {
      EXPECT_NE(std::string(E.what()).find("Ziel.dat"), std::string::npos) << E.what();
    }
    EXPECT_THROW(table.GetValue(column), ETable);
  }
  table.Close();
}

TEST_F(ExtKdbTest, MissingKestrelDBTableCannotBeOpened) {
  TExtKdbTable table(FSession);
  table.SetFileName("Fehlt");
  try {
    // No writing mode is set, so Open looks for an existing table and does not create one.
    table.Open();
    FAIL() << "opened a missing table";
  } catch (const ETable& E) {
    EXPECT_STREQ(E.what(), "Could not open KestrelDB table \"Fehlt.dat\".");
    EXPECT_LT(E.Code, 0);
  }
}

}  // namespace
