#include "access/KdbExtTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/support/TraceFileSystem.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

TBytes Bytes(std::string_view Text) { return TBytes(Text.begin(), Text.end()); }

std::string FileText(const std::string& Path) {
  const TBytes bytes = ReadWholeFile(Path);
  return std::string(bytes.begin(), bytes.end());
}

// The rows of a delimited-text file read through the table (without a
// names row unless Names).
std::vector<std::vector<std::u16string>> ReadRows(const std::string& Path, char Separator, bool Names = false,
                                                  uint8_t CharSet = ExtCharSetAnsi) {
  TPlainTextTable table;
  table.SetFileName(Path);
  table.SetSeparator(Separator);
  table.SetNamesInFirstRow(Names);
  table.SetCharSet(CharSet);
  table.Open();
  std::vector<std::vector<std::u16string>> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::vector<std::u16string> row;
    for (int32_t i = 0; i < table.GetColumnCount(); ++i) row.push_back(table.GetValue(i));
    rows.push_back(row);
  }
  table.Close();
  return rows;
}

class TextTableTest : public ::testing::Test {
protected:
  std::string Path(const std::string& Name) const { return FDir / Name; }
  TTempDir FDir;
};

TEST_F(TextTableTest, ReadsQuotedAndPlainFieldsWithEitherSeparator) {
  struct Case {
    char Separator;
    std::string Line;
    std::vector<std::u16string> Values;
  };
  const Case cases[] = {
      {',', "\"a\"\"b\",  c  ,\"x\"yz,\r\n", {u"a\"b", u"c", u"x", u""}},
      {';', "\"a\"\"b\";  c  ;\"x\"yz;\r\n", {u"a\"b", u"c", u"x", u""}},
      // A comma inside quotes and a line break inside quotes stay in the value.
      {',', "\"1,5\",\"two\r\nlines\"\n", {u"1,5", u"two\r\nlines"}},
      // Control characters around an unquoted field go; a zero byte reads as
      // a blank; no line end at the end of the file.
      {';', std::string("\t x\0y \x01;z", 9), {u"x y", u"z"}},
      // An unclosed quote runs to the end of the file.
      {',', "a,\"open", {u"a", u"open"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    WriteWholeFile(Path("line.txt"), Bytes(c.Line));
    const auto rows = ReadRows(Path("line.txt"), c.Separator);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], c.Values);
  }
}

TEST_F(TextTableTest, SkipsEmptyLinesAndPadsShortRows) {
  WriteWholeFile(Path("rows.txt"), Bytes("Nr;Name;Ort\r\n1;Anna;Bonn\r\n\r\n\n2;Bert\r\n3\r\n\r\n"));
  const auto rows = ReadRows(Path("rows.txt"), ';', true);
  const std::vector<std::vector<std::u16string>> expected = {
      {u"1", u"Anna", u"Bonn"}, {u"2", u"Bert", u""}, {u"3", u"", u""}};
  EXPECT_EQ(rows, expected);
}

TEST_F(TextTableTest, WithoutNamesRowColumnsAreNumberedAndFirstReadsTheFirstLineAgain) {
  WriteWholeFile(Path("plain.txt"), Bytes("a,b,c\r\nd,e\r\n"));
  TPlainTextTable table;
  table.SetFileName(Path("plain.txt"));
  table.Open();
  ASSERT_EQ(table.GetColumnCount(), 3);
  EXPECT_EQ(table.GetColumnName(0), "Column1");
  EXPECT_EQ(table.GetColumnName(2), "Column3");
  // Columns of a text read are of no known type.
  EXPECT_EQ(table.GetColumnType(1), -1);
  EXPECT_EQ(table.GetColumnSize(1), 0);
  table.First();
  ASSERT_FALSE(table.Eof());
  EXPECT_EQ(table.GetValue(0), u"a");
  EXPECT_EQ(table.GetValue(2), u"c");
  table.Next();
  EXPECT_EQ(table.GetValue(1), u"e");
  EXPECT_EQ(table.GetValue(2), u"");
  table.Next();
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.GetPosition(), table.GetSize());
  table.Close();
}

TEST_F(TextTableTest, WritesQuotedValuesEmptyValuesBareAndLinesWithCrLf) {
  TPlainTextTable table;
  table.SetFileName(Path("out"));
  table.SetWritingMode(1);
  table.SetSeparator(';');
  table.SetNamesInFirstRow(true);
  table.AddColumn("Nr", 16, 4);
  table.AddColumn("Leer", 1, 10);
  table.AddColumn("Text", 1, 10);
  table.Open();
  EXPECT_EQ(table.GetFileName(), Path("out.txt"));
  table.Append();
  table.SetValue(0, u"12");
  table.SetValue(2, u"te\"xt");
  table.Post();
  table.Close();
  EXPECT_EQ(FileText(Path("out.txt")), "\"Nr\";\"Leer\";\"Text\"\r\n\"12\";;\"te\"\"xt\"\r\n");
}

TEST_F(TextTableTest, WritesWithoutQuoteCharacterAsTheValuesStand) {
  TPlainTextTable table;
  table.SetFileName(Path("bare.csv"));
  table.SetWritingMode(1);
  table.SetQuoteChar(0);
  table.AddColumn("A", 1, 10);
  table.AddColumn("B", 1, 10);
  table.Open();
  table.Append();
  table.SetValue(0, u"x,y");
  table.SetValue(1, u"\"q\"");
  table.Post();
  table.Close();
  EXPECT_EQ(FileText(Path("bare.csv")), "x,y,\"q\"\r\n");
}

TEST_F(TextTableTest, OemCharacterSetWritesOemBytesAndReadsThemBack) {
  TPlainTextTable table;
  table.SetFileName(Path("oem.txt"));
  table.SetWritingMode(1);
  table.SetCharSet(ExtCharSetOem);
  table.AddColumn("Wort", 1, 10);
  table.Open();
  table.Append();
  table.SetValue(0, u"\u00e4\u00df");
  table.Post();
  table.Close();
  EXPECT_EQ(ReadWholeFile(Path("oem.txt")), Hex("22 84 E1 22 0D 0A"));
  const auto rows = ReadRows(Path("oem.txt"), ',', false, ExtCharSetOem);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], u"\u00e4\u00df");
}

TEST_F(TextTableTest, RefusesTheNullSeparatorAndAppendWhileReading) {
  WriteWholeFile(Path("x.txt"), Bytes("a\r\n"));
  TPlainTextTable table;
  table.SetFileName(Path("x.txt"));
  table.SetSeparator(0);
  try {
    table.Open();
    FAIL() << "opened with separator 0";
  } catch (const ETextFileParser& E) {
    EXPECT_STREQ(E.what(), "Null-character is not allowed as a separator");
  }
  TPlainTextTable reading;
  reading.SetFileName(Path("x.txt"));
  reading.Open();
  try {
    reading.Append();
    FAIL() << "appended while reading";
  } catch (const ETable& E) {
    EXPECT_STREQ(E.what(), "Must be in writing mode to append");
    EXPECT_EQ(E.Code, 0);
  }
}

TEST_F(TextTableTest, MissingFileFailsToOpenWithItsName) {
  TPlainTextTable table;
  table.SetFileName(Path("none"));
  try {
    table.Open();
    FAIL() << "opened a missing file";
  } catch (const EStreamError& E) {
    EXPECT_NE(std::string(E.what()).find(Path("none.txt")), std::string::npos) << E.what();
  }
}

// A file that cannot be read on in the middle: the row raises with the
// stream's message, and the rows before it were read.
TEST_F(TextTableTest, ReadErrorRaisesInsteadOfGivingACutRow) {
  std::string text;
  int32_t lines = 0;
  while (text.size() < 100000) text += "row" + std::to_string(++lines) + ",some text of the row\r\n";
  WriteWholeFile(Path("big.txt"), Bytes(text));
  TTraceFileSystem fileSystem;
  fileSystem.FailReadsOf = "big.txt";
  // The read of the open and the one of First pass; the next fails.
  fileSystem.ReadsBeforeFailure = 2;
  TPlainTextTable table(&fileSystem);
  table.SetFileName(Path("big.txt"));
  table.Open();
  int32_t rows = 0;
  try {
    for (table.First(); !table.Eof() && rows <= lines; table.Next()) ++rows;
    FAIL() << "read past the failure, " << rows << " rows";
  } catch (const ETable& E) {
    EXPECT_NE(std::string(E.what()).find("Cannot read file"), std::string::npos) << E.what();
    EXPECT_NE(std::string(E.what()).find(Path("big.txt")), std::string::npos) << E.what();
  }
  EXPECT_GT(rows, 1000);
  EXPECT_LT(rows, lines);
  table.Close();
}

TEST_F(TextTableTest, WriteErrorRaises) {
  TTraceFileSystem fileSystem;
  fileSystem.FailFromWrite = 1;
  TPlainTextTable table(&fileSystem);
  table.SetFileName(Path("full.txt"));
  table.SetWritingMode(1);
  table.AddColumn("A", 1, 10);
  table.Open();
  table.Append();
  table.SetValue(0, u"x");
  table.Post();
  EXPECT_THROW(table.Close(), EWriteError);
}

}  // namespace
