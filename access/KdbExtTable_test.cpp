/*
 * These tests run TPlainTextTable over delimited text files in both directions, and the parser
 * beneath it once on its own. ReadRows and WriteRows are the usual path: Configure sets the
 * options, the table is opened, the rows are moved by the shared helpers and the table is closed.
 * Tests about lines, problems or errors drive First, Eof and Next themselves. The last two put a
 * TTraceFileSystem under the table to make a read or a write fail at a chosen point.
 */
#include "access/KdbExtTable.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "access/tests/support/ExtTableRows.h"
#include "engine/tests/support/TraceFileSystem.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

// The view carries its own length, so a zero byte inside the text reaches the file.
TBytes TextBytes(std::string_view Text) { return TBytes(Text.begin(), Text.end()); }

std::string WrittenText(const std::string& Path) {
  const TBytes bytes = ReadWholeFile(Path);
  return std::string(bytes.begin(), bytes.end());
}

// The options of a delimited-text table.
struct TTextOptions {
  // The defaults are a comma, double quotes, no names row and ANSI; a test names only the options
  // in which it differs.
  char Separator = ',';
  char Quote = '"';
  bool Names = false;
  uint8_t CharSet = ExtCharSetAnsi;
};

void Configure(TPlainTextTable& Table, const std::string& Path, const TTextOptions& Options) {
  // All options are set before Open, which already reads the start of the file and checks the
  // separator.
  Table.SetFileName(Path);
  Table.SetSeparator(Options.Separator);
  Table.SetQuoteChar(Options.Quote);
  Table.SetNamesInFirstRow(Options.Names);
  Table.SetCharSet(Options.CharSet);
}

// The rows of a delimited-text file read through the table.
TExtRows ReadRows(const std::string& Path, const TTextOptions& Options) {
  TPlainTextTable table;
  Configure(table, Path, Options);
  table.Open();
  TExtRows rows = ReadExtRows(table);
  table.Close();
  return rows;
}

// Writes Rows with columns of Names (all String) through the table; the
// file's name as the table made it.
std::string WriteRows(const std::string& Path, const TTextOptions& Options, const std::vector<std::string>& Names,
                      const TExtRows& Rows) {
  TPlainTextTable table;
  Configure(table, Path, Options);
  table.SetWritingMode(1);
  for (const std::string& name : Names) table.AddColumn(name, 1, 10);
  table.Open();
  WriteExtRows(table, Rows);
  table.Close();
  // The name is asked for after the table has been opened, since it can differ from Path: "out"
  // comes back as "out.txt".
  return table.GetFileName();
}

class TextTableTest : public ::testing::Test {
protected:
  std::string Path(const std::string& Name) const { return FDir / Name; }
  TTempDir FDir;
};

TEST_F(TextTableTest, ReadsQuotedAndPlainFieldsWithEitherSeparator) {
  struct Case {
    char Separator;
    // A std::string and not a plain literal, because one case holds a zero byte. Its length is
    // given as 9: tab, blank, x, zero, y, blank, \x01, separator, z.
    std::string Line;
    std::vector<std::u16string> Values;
  };
  // In the first two cases a doubled quote stands for one, blanks around an unquoted field go, and
  // what follows a closing quote is dropped, so "x"yz reads as x. The separator at the end of the
  // line opens a fourth, empty field.
  const Case cases[] = {
      {',', "\"a\"\"b\",  c  ,\"x\"yz,\r\n", {u"a\"b", u"c", u"x", u""}},
      {';', "\"a\"\"b\";  c  ;\"x\"yz;\r\n", {u"a\"b", u"c", u"x", u""}},
      // A comma inside quotes and a line break inside quotes stay in the value.
      {',', "\"1,5\",\"two\r\nlines\"\n", {u"1,5", u"two\r\nlines"}},
      // Control characters around an unquoted field go; a zero byte reads as
      // a blank; no line end at the end of the file.
      {';', std::string("\t x\0y \x01;z", 9), {u"x y", u"z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    WriteWholeFile(Path("line.txt"), TextBytes(c.Line));
    const auto rows = ReadRows(Path("line.txt"), {.Separator = c.Separator});
    // Exactly one row also shows that a line break inside quotes does not end the row.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], c.Values);
  }
}

// Each row with the line it starts on and what is wrong with it.
struct TLineRow {
  // Counted from 1 over the lines of the file, with names row and empty lines included.
  int32_t Line;
  std::vector<std::u16string> Values;
  std::u16string Problem;
  // Compares member by member, as EXPECT_EQ needs it for whole vectors of rows.
  bool operator==(const TLineRow&) const = default;
};

// GoogleTest picks this operator up to print rows that differ; without it a failure would show
// only the bytes of the object.
std::ostream& operator<<(std::ostream& Out, const TLineRow& Row) {
  Out << Row.Line << ":";
  for (const std::u16string& value : Row.Values) Out << " [" << WideToUtf8(value) << "]";
  return Out << " " << WideToUtf8(Row.Problem);
}

TEST_F(TextTableTest, RowsKnowTheirLineAndBadRowsSayWhyWithoutEndingTheRead) {
  // Line 1 names, 3 empty, row 2 over lines 4 and 5, 6 no UTF-8, 7 ended by
  // CR alone, 8 a quote never closed; a byte order mark before it all.
  WriteWholeFile(Path("u.txt"), TextBytes("\xEF\xBB\xBFNr;Stra\xC3\x9F" "e\r\n1;M\xC3\xBCller\r\n\r\n"
                                          "2;\"zwei\r\nZeilen\"\n3;W\xE4\n4;ok\r5;\"offen\r\nbis zum Ende"));
  TPlainTextTable table;
  Configure(table, Path("u.txt"), {.Separator = ';', .Names = true, .CharSet = ExtCharSetUtf8});
  table.Open();
  // Column names are held in Windows-1252, so the two bytes C3 9F of the file come back as the
  // single byte DF.
  EXPECT_EQ(table.GetColumnName(1), "Stra\xDF" "e");
  std::vector<TLineRow> rows;
  // The walk goes on past a bad row: a problem is asked for row by row and does not raise.
  for (table.First(); !table.Eof(); table.Next())
    rows.push_back({table.RowLine(), {table.GetValue(0), table.GetValue(1)}, table.RowProblem()});
  table.Close();
  const std::vector<TLineRow> expected = {
      {2, {u"1", u"M\u00fcller"}, u""},
      {4, {u"2", u"zwei\r\nZeilen"}, u""},
      {6, {u"3", u"W\ufffd"}, u"Zeile 6: keine g\u00fcltige UTF-8-Zeichenfolge."},
      {7, {u"4", u"ok"}, u""},
      {8, {u"5", u""}, u"Zeile 8: Das Anf\u00fchrungszeichen wird nicht geschlossen."},
  };
  EXPECT_EQ(rows, expected);
}

TEST_F(TextTableTest, AnUnclosedQuoteIsARowErrorOfTheParser) {
  WriteWholeFile(Path("q.txt"), TextBytes("a\r\nb,\"open\r\nrest"));
  TTextFileParser parser(false);
  parser.SetFileName(Path("q.txt"));
  parser.Open();
  std::vector<std::string> values;
  EXPECT_EQ(parser.ReadRow(values), TTextFileParser::RowRead);
  EXPECT_EQ(parser.ReadRow(values), TTextFileParser::RowError);
  EXPECT_EQ(parser.RowLine(), 2);
  EXPECT_EQ(parser.LastError(), u"Zeile 2: Das Anf\u00fchrungszeichen wird nicht geschlossen.");
  // The open quote has taken up the rest of the file, so nothing is left to read as another row.
  EXPECT_EQ(parser.ReadRow(values), TTextFileParser::RowEof);
  parser.Close();
}

TEST_F(TextTableTest, Utf8WritesUtf8AndTellsUtf8FromSingleByteText) {
  WriteRows(Path("u8.txt"), {.Separator = ';', .Names = true, .CharSet = ExtCharSetUtf8}, {"Stra\xDF" "e"},
            {{u"M\u00fcller \u20ac"}});
  EXPECT_EQ(WrittenText(Path("u8.txt")), "\"Stra\xC3\x9F" "e\"\r\n\"M\xC3\xBCller \xE2\x82\xAC\"\r\n");
  struct Case {
    std::string Head;
    // Valid means that the whole text is well-formed UTF-8. Looks asks whether the head of a file
    // speaks for UTF-8: plain ASCII does not, as it reads the same in either set, and a last
    // character cut off by the end of the head does no harm. So a whole \xC3\xBC followed by two
    // of three bytes is not valid but looks like UTF-8.
    bool Valid, Looks;
  };
  const Case cases[] = {
      {"plain ASCII", true, false},
      {"M\xC3\xBCller", true, true},
      {"M\xFCller", false, false},               // Windows-1252
      {"\xC3\xBC\xE2\x82", false, true},           // cut by the end of the head
      {"\xC0\xAF", false, false},                // overlong
      {"\xED\xA0\x80", false, false},            // a surrogate
      {"\xF4\x90\x80\x80", false, false},        // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Head);
    EXPECT_EQ(ExtIsValidUtf8(c.Head), c.Valid);
    EXPECT_EQ(ExtLooksLikeUtf8(c.Head), c.Looks);
  }
}

TEST_F(TextTableTest, SkipsEmptyLinesAndPadsShortRows) {
  // The names row sets the width of three. Bert's row lacks one field and the last row two; both
  // are filled with empty values, and the empty lines between and after them give no rows.
  WriteWholeFile(Path("rows.txt"), TextBytes("Nr;Name;Ort\r\n1;Anna;Bonn\r\n\r\n\n2;Bert\r\n3\r\n\r\n"));
  const auto rows = ReadRows(Path("rows.txt"), {.Separator = ';', .Names = true});
  const TExtRows expected = {
      {u"1", u"Anna", u"Bonn"}, {u"2", u"Bert", u""}, {u"3", u"", u""}};
  EXPECT_EQ(rows, expected);
}

TEST_F(TextTableTest, WithoutNamesRowColumnsAreNumberedAndFirstReadsTheFirstLineAgain) {
  WriteWholeFile(Path("plain.txt"), TextBytes("a,b,c\r\nd,e\r\n"));
  TPlainTextTable table;
  table.SetFileName(Path("plain.txt"));
  table.Open();
  ASSERT_EQ(table.GetColumnCount(), 3);
  // Names count from 1 while the index counts from 0. The number of columns comes from the first
  // line, here a,b,c.
  EXPECT_EQ(table.GetColumnName(0), "Column1");
  EXPECT_EQ(table.GetColumnName(2), "Column3");
  // Columns of a text read are of no known type.
  EXPECT_EQ(table.GetColumnType(1), -1);
  EXPECT_EQ(table.GetColumnSize(1), 0);
  // Open has already looked at the first line to count the columns. First must go back to the
  // start, or that line would be lost as data.
  table.First();
  ASSERT_FALSE(table.Eof());
  EXPECT_EQ(table.GetValue(0), u"a");
  EXPECT_EQ(table.GetValue(2), u"c");
  table.Next();
  EXPECT_EQ(table.GetValue(1), u"e");
  EXPECT_EQ(table.GetValue(2), u"");
  table.Next();
  EXPECT_TRUE(table.Eof());
  // At the end the position equals the size, so a progress display based on the two comes out
  // full.
  EXPECT_EQ(table.GetPosition(), table.GetSize());
  table.Close();
}

TEST_F(TextTableTest, WritesQuotedValuesEmptyValuesBareAndLinesWithCrLf) {
  const std::string name =
      WriteRows(Path("out"), {.Separator = ';', .Names = true}, {"Nr", "Leer", "Text"}, {{u"12", u"", u"te\"xt"}});
  EXPECT_EQ(name, Path("out.txt"));
  EXPECT_EQ(WrittenText(Path("out.txt")), "\"Nr\";\"Leer\";\"Text\"\r\n\"12\";;\"te\"\"xt\"\r\n");
}

TEST_F(TextTableTest, WritesWithoutQuoteCharacterAsTheValuesStand) {
  // With quote character 0 nothing is enclosed or doubled, so the comma and the quotes of the
  // values go out unchanged. The name already has an extension and keeps it.
  WriteRows(Path("bare.csv"), {.Quote = 0}, {"A", "B"}, {{u"x,y", u"\"q\""}});
  EXPECT_EQ(WrittenText(Path("bare.csv")), "x,y,\"q\"\r\n");
}

TEST_F(TextTableTest, OemCharacterSetWritesOemBytesAndReadsThemBack) {
  WriteRows(Path("oem.txt"), {.CharSet = ExtCharSetOem}, {"Wort"}, {{u"\u00e4\u00df"}});
  EXPECT_EQ(ReadWholeFile(Path("oem.txt")), Hex("22 84 E1 22 0D 0A"));
  const auto rows = ReadRows(Path("oem.txt"), {.CharSet = ExtCharSetOem});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], u"\u00e4\u00df");
}

TEST_F(TextTableTest, RefusesTheNullSeparatorAndAppendWhileReading) {
  WriteWholeFile(Path("x.txt"), TextBytes("a\r\n"));
  TPlainTextTable table;
  table.SetFileName(Path("x.txt"));
  table.SetSeparator(0);
  try {
    // The separator is refused here and not in SetSeparator: the setter is called outside the try
    // block and must not raise.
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
    // The name was given without an extension; the message must name the file actually looked for,
    // none.txt.
    EXPECT_NE(std::string(E.what()).find(Path("none.txt")), std::string::npos) << E.what();
  }
}

TEST_F(TextTableTest, ReadsRowsAcrossTheReadBuffer) {
  std::string text;
  TExtRows expected;
  // The row number is part of the text, so rows differ and a lost, doubled or shifted one shows.
  // Row 7 reads back as 7 and a value with plain quotes and a line break, ending in "of row 7".
  for (int32_t i = 0; text.size() < 300000; ++i) {
    const std::string n = std::to_string(i);
    text += n + ",\"quoted \"\"text\"\"\r\nof row " + n + "\"\r\n";
    expected.push_back({AnsiToWide(n), AnsiToWide("quoted \"text\"\r\nof row " + n)});
  }
  WriteWholeFile(Path("long.txt"), TextBytes(text));
  EXPECT_EQ(ReadRows(Path("long.txt"), {}), expected);
}

// A file that cannot be read on in the middle: the row raises with the
// stream's message, and the rows before it were read.
TEST_F(TextTableTest, ReadErrorRaisesInsteadOfGivingACutRow) {
  std::string text;
  int32_t lines = 0;
  while (text.size() < 100000) text += "row" + std::to_string(++lines) + ",some text of the row\r\n";
  WriteWholeFile(Path("big.txt"), TextBytes(text));
  // Declared before the table that holds its address, so it is destroyed after it.
  TTraceFileSystem fileSystem;
  fileSystem.FailReadsOf = "big.txt";
  // The read of the open and the one of First pass; the next fails.
  fileSystem.ReadsBeforeFailure = 2;
  TPlainTextTable table(&fileSystem);
  table.SetFileName(Path("big.txt"));
  table.Open();
  int32_t rows = 0;
  try {
    // The bound on rows ends the loop even if the table never reported its end; the FAIL below
    // then speaks.
    for (table.First(); !table.Eof() && rows <= lines; table.Next()) ++rows;
    FAIL() << "read past the failure, " << rows << " rows";
  } catch (const ETable& E) {
    EXPECT_NE(std::string(E.what()).find("Cannot read file"), std::string::npos) << E.what();
    EXPECT_NE(std::string(E.what()).find(Path("big.txt")), std::string::npos) << E.what();
  }
  // The file has 3371 lines. Over 1000 rows must have come through before the failure, but not all
  // of them.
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
  // Only Close is expected to raise. An exception from Open, Append or Post would fail the test,
  // so the write error has to surface at the latest step.
  EXPECT_THROW(table.Close(), EWriteError);
}

}  // namespace
