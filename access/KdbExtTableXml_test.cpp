/*
 * The tests write small tables through TXmlTable into a temporary directory and judge the file
 * that results, either byte for byte against expected text or after parsing it back with
 * ParseXmlPacket. Write of the fixture does the writing in one fixed order: file name, writing
 * mode, comment and columns come before Open, then the rows, then Close, and only after that is
 * the file read. A parsed row begins with the RowState attribute, so the value of column i stands
 * at index i + 1. The last test repeats the round trip with random names and values.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "access/KdbExtTable.h"
#include "access/tests/support/ExtTableRows.h"
#include "access/tests/support/XmlPacket.h"
#include "foundation/EasyTypes.h"
#include "foundation/tests/support/ByteFixtures.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

std::string FileText(const std::string& Path) {
  const TBytes bytes = ReadWholeFile(Path);
  return std::string(bytes.begin(), bytes.end());
}

TXmlPacket ParseFile(const std::string& Path) { return ParseXmlPacket(FileText(Path)); }

struct TColumn {
  std::string Name;  // Windows-1252
  int32_t Type;
  int32_t Size;
};

// GoogleTest builds a new fixture object for each test, so each one writes into its own FDir and
// the fixed file names cannot meet.
class XmlTableTest : public ::testing::Test {
protected:
  // Writes a packet of Columns and Rows to Path.
  void Write(const std::string& Path, const std::vector<TColumn>& Columns,
             const TExtRows& Rows, const std::u16string& Comment = u"") {
    TXmlTable table;
    table.SetFileName(Path);
    table.SetWritingMode(1);
    table.SetComment(Comment);
    // The columns have to be known before Open, since the field list stands in the file ahead of
    // the rows.
    for (const TColumn& column : Columns) table.AddColumn(column.Name, column.Type, column.Size);
    table.Open();
    WriteExtRows(table, Rows);
    table.Close();
  }
  std::string Path(const std::string& Name) const { return FDir / Name; }
  TTempDir FDir;
};

// The head as far as the opened field list, to which tests append the FIELD lines they expect. It
// fits only tables without a comment, because a comment is written directly after the first line.
const char* const KHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<DATAPACKET Version=\"2.0\">\r\n"
    "  <METADATA>\r\n"
    "    <FIELDS>\r\n";

TEST_F(XmlTableTest, EmptyTableIsTheHeadAndTheClosingLines) {
  // The name is given without an extension and the file is then read as leer.xml: the table adds
  // the extension itself.
  Write(Path("leer"), {{"Nr", ctLongInt, 4}, {"Name", ctString, 30}}, {});
  EXPECT_EQ(FileText(Path("leer.xml")),
            std::string(KHead) +
                "      <FIELD attrname=\"Nr\" fieldtype=\"i4\" />\r\n"
                "      <FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"30\" />\r\n"
                "    </FIELDS>\r\n"
                "  </METADATA>\r\n"
                "  <ROWDATA>\r\n"
                "  </ROWDATA>\r\n"
                "</DATAPACKET>\r\n");
  EXPECT_TRUE(ParseFile(Path("leer.xml")).Ok);
}

TEST_F(XmlTableTest, EveryColumnTypeHasItsTypeText) {
  struct Case {
    int32_t Type;
    int32_t Size;
    const char* Field;
  };
  const Case cases[] = {
      {ctChar, 1, "fieldtype=\"\""},
      {ctString, 30, "fieldtype=\"string\" WIDTH=\"30\""},
      {ctSmallInt, 2, "fieldtype=\"i2\""},
      {ctFloat, 8, "fieldtype=\"r8\""},
      {ctByte, 1, "fieldtype=\"i2\""},
      {ctBoolean, 1, "fieldtype=\"boolean\""},
      {ctDate, 4, "fieldtype=\"date\""},
      {ctMemo, 4, "fieldtype=\"bin.hex\" SUBTYPE=\"Text\""},
      {ctEnum, 1, "fieldtype=\"string\" WIDTH=\"40\""},
      {ctRecordId, 4, "fieldtype=\"i4\""},
      {ctLink, 4, "fieldtype=\"i4\""},
      {ctBlob, 4, "fieldtype=\"bin.hex\" SUBTYPE=\"Binary\""},
      {ctRelation, 4, "fieldtype=\"\""},
      {ctTime, 4, "fieldtype=\"time\""},
      {ctDirect, 4, "fieldtype=\"\""},
      {ctHLine, 4, "fieldtype=\"\""},
      {ctLongInt, 4, "fieldtype=\"i4\""},
      {ctTimeStamp, 8, "fieldtype=\"dateTime\""},
      {ctWideString, 12, "fieldtype=\"string\" WIDTH=\"12\""},
      {ctWideMemo, 4, "fieldtype=\"bin.hex\" SUBTYPE=\"Text\""},
      {ctHugeInt, 8, "fieldtype=\"i8\""},
  };
  // Columns and expected text grow in the same loop, so the order of the FIELD lines is checked
  // along with their content. Each type occurs once in the cases, which keeps the names made from
  // the type numbers distinct.
  std::vector<TColumn> columns;
  std::string expected = KHead;
  for (const Case& c : cases) {
    const std::string name = "C" + std::to_string(c.Type);
    columns.push_back({name, c.Type, c.Size});
    expected += "      <FIELD attrname=\"" + name + "\" " + c.Field + " />\r\n";
  }
  Write(Path("types.xml"), columns, {});
  const std::string text = FileText(Path("types.xml"));
  // Only the part up to the last expected FIELD line is compared. The field count below shows that
  // no further field follows it.
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  const TXmlPacket packet = ParseFile(Path("types.xml"));
  ASSERT_TRUE(packet.Ok);
  EXPECT_EQ(packet.Fields.size(), std::size(cases));
}

TEST_F(XmlTableTest, ValuesAreWrittenInTheFormOfTheirType) {
  struct Case {
    // The text as a user would enter it, in German form: day.month.year and a decimal comma. The
    // written form has neither, for example 3,25 becomes 3.25, and the milliseconds follow the
    // seconds without a point, so 14:05:09.250 becomes 14:05:09250.
    int32_t Type;
    std::u16string Text;
    std::string Written;  // between the quotes of the attribute
  };
  const Case cases[] = {
      {ctBoolean, u"True", "TRUE"},
      {ctBoolean, u"Falsch", "FALSE"},
      {ctBoolean, u"", "FALSE"},
      {ctDate, u"03.11.2009", "20091103"},
      {ctDate, u"", ""},
      {ctTimeStamp, u"03.11.2009 14:05:09.250", "20091103T14:05:09250"},
      {ctTimeStamp, u"", ""},
      {ctTime, u"14:05:09.250", "14:05:09250"},
      {ctTime, u"14:05", "14:05:00000"},
      {ctTime, u"", ""},
      {ctFloat, u"3,25", "3.25"},
      {ctFloat, u"-1234,5", "-1234.5"},
      {ctLongInt, u"-17", "-17"},
      {ctHugeInt, u"9223372036854775807", "9223372036854775807"},
      {ctString, u"M\u00fcller & S\u00f6hne", "M\xc3\xbcller &amp; S\xc3\xb6hne"},
      {ctWideString, u"\u20ac \u4e2d", "\xe2\x82\xac \xe4\xb8\xad"},
      {ctMemo, u"a<b>\"c\"\td\r\ne", "a&lt;b&gt;&quot;c&quot;&#9;d&#13;&#10;e"},
      {ctString, u"x\u0001y\u001f", "x\xef\xbf\xbdy\xef\xbf\xbd"},
      {ctLink, u"12", ""},
      {ctBlob, u"data", ""},
  };
  std::vector<TColumn> columns;
  std::vector<std::u16string> row;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // One column per case, all in a single row. The column name carries the case number, so a
    // failed search names its case.
    columns.push_back({"V" + std::to_string(i), cases[i].Type, 40});
    row.push_back(cases[i].Text);
  }
  Write(Path("values.xml"), columns, {row});
  const std::string text = FileText(Path("values.xml"));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The leading blank and the closing =" pin the whole name: a search for V1 cannot hit V10 to
    // V19. Empty values are searched for as well, so the attribute must be there even when it
    // holds nothing.
    const std::string attribute = " V" + std::to_string(i) + "=\"" + cases[i].Written + "\"";
    EXPECT_NE(text.find(attribute), std::string::npos) << attribute;
  }
  const TXmlPacket packet = ParseFile(Path("values.xml"));
  ASSERT_TRUE(packet.Ok);
  ASSERT_EQ(packet.Rows.size(), 1u);
  // One attribute more than there are cases, because RowState comes first.
  ASSERT_EQ(packet.Rows[0].size(), std::size(cases) + 1);
  EXPECT_EQ(packet.Rows[0][0], std::make_pair(std::string("RowState"), std::string("4")));
  // Texts read back as written, what XML cannot hold as U+FFFD.
  EXPECT_EQ(packet.Rows[0][15].second, "M\xc3\xbcller & S\xc3\xb6hne");
  // Index 17 is case 16, the memo text. Its tab and line break survive only because they are
  // written as character references; an XML parser turns bare ones inside an attribute into
  // blanks.
  EXPECT_EQ(packet.Rows[0][17].second, "a<b>\"c\"\td\r\ne");
}

TEST_F(XmlTableTest, GuidColumnsAreLeftOut) {
  // The column gets neither a FIELD line nor an attribute, yet the row itself is still written,
  // with nothing but its RowState.
  Write(Path("guid.xml"), {{"Id", ctGuid, 16}}, {{u"{00000000-0000-0000-0000-000000000001}"}});
  EXPECT_EQ(FileText(Path("guid.xml")), std::string(KHead) +
                                            "    </FIELDS>\r\n"
                                            "  </METADATA>\r\n"
                                            "  <ROWDATA>\r\n"
                                            "    <ROW RowState=\"4\" />\r\n"
                                            "  </ROWDATA>\r\n"
                                            "</DATAPACKET>\r\n");
}

TEST_F(XmlTableTest, ColumnNamesBecomeXmlNamesThatReadBackOneWay) {
  struct Case {
    std::string Name;  // Windows-1252
    std::string Written;
  };
  // A character that cannot stand in its place is written as _xHHHH_ with its code in hex, so a
  // blank becomes _x0020_. A digit or hyphen is escaped only at the start of a name. RowState is
  // escaped because a second attribute of that name would make the row ill-formed. The underscore
  // in A_xB is escaped since _x could be taken for the start of an escape, while the one in
  // Row_State stays.
  const Case cases[] = {
      {"Name", "Name"},
      {Utf8ToAnsi("Größe"), "Gr\xc3\xb6\xc3\x9f" "e"},
      {"Vor Name", "Vor_x0020_Name"},
      {"1Nr", "_x0031_Nr"},
      {"RowState", "_x0052_owState"},
      {"Row_State", "Row_State"},
      {"A_xB", "A_x005F_xB"},
      {"a:b", "a_x003A_b"},
      {"x&y<z\"", "x_x0026_y_x003C_z_x0022_"},
      {"-Nr", "_x002D_Nr"},
  };
  std::vector<TColumn> columns;
  std::vector<std::u16string> row;
  for (const Case& c : cases) {
    columns.push_back({c.Name, ctString, 10});
    // Each column holds its own name as its value, so one row checks the escaping of names and of
    // values with the same characters.
    row.push_back(AnsiToWide(c.Name));
  }
  Write(Path("names.xml"), columns, {row});
  const TXmlPacket packet = ParseFile(Path("names.xml"));
  ASSERT_TRUE(packet.Ok) << FileText(Path("names.xml"));
  ASSERT_EQ(packet.Fields.size(), std::size(cases));
  ASSERT_EQ(packet.Rows.size(), 1u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Name);
    EXPECT_EQ(packet.Fields[i][0].second, cases[i].Written);
    EXPECT_EQ(packet.Rows[0][i + 1].first, cases[i].Written);
    // The way back has to be unambiguous: decoding the written name must give exactly the name the
    // column was added with.
    EXPECT_EQ(DecodeXmlName(cases[i].Written), AnsiToWide(cases[i].Name));
    EXPECT_EQ(Utf8ToWide(packet.Rows[0][i + 1].second), AnsiToWide(cases[i].Name));
  }
}

TEST_F(XmlTableTest, CommentIsEncodedAndNeverHoldsTwoHyphens) {
  // The text has two hyphens in the middle, one at the very end, markup and a control character.
  // XML forbids a double hyphen inside a comment, and a hyphen at its end would run into the
  // closing mark.
  Write(Path("comment.xml"), {{"A", ctString, 4}}, {}, u"Export -- von M\u00fcller <x>\u0002 -");
  const TXmlPacket packet = ParseFile(Path("comment.xml"));
  ASSERT_TRUE(packet.Ok) << FileText(Path("comment.xml"));
  EXPECT_EQ(packet.Comment.find("--"), std::string::npos) << packet.Comment;
  EXPECT_NE(packet.Comment.find("M&uuml;ller &lt;x&gt;"), std::string::npos) << packet.Comment;
  const std::string text = FileText(Path("comment.xml"));
  // The comment starts right behind the first line break, that is between the XML declaration and
  // the DATAPACKET element.
  EXPECT_EQ(text.find("<!--"), text.find("\r\n") + 2);
}

TEST_F(XmlTableTest, PostOutsideWritingModeRaises) {
  WriteWholeFile(Path("r.xml"), TBytes{'<', 'a', '/', '>'});
  TXmlTable table;
  table.SetFileName(Path("r.xml"));
  // Without SetWritingMode the table opens for reading, so the file must exist beforehand; any
  // small XML document will do.
  table.Open();
  EXPECT_FALSE(table.Eof());
  try {
    table.Post();
    FAIL() << "posted while reading";
  } catch (const ETable& E) {
    EXPECT_STREQ(E.what(), "Cannot post in non-writing mode");
  }
  table.Close();
}

// Random names and values: every packet is well-formed and gives back each
// value written.
TEST_F(XmlTableTest, RandomPacketsParseAndKeepTheirValues) {
  // The seed is fixed, so a failing round can be repeated; the trace below names seed and round.
  const uint32_t seed = 51;
  std::mt19937 random(seed);
  const auto randomText = [&random](size_t MaxLength, bool Wide) {
    std::u16string text;
    // The length runs from 0 to MaxLength inclusive, so empty texts occur too. Wide texts draw
    // from all UTF-16 units, among them lone surrogates and control characters, the others from
    // the 256 characters of the ANSI code page.
    const size_t length = random() % (MaxLength + 1);
    for (size_t i = 0; i < length; ++i)
      text += Wide ? char16_t(random() % 0x10000) : AnsiCharToWide(uint8_t(random() % 256));
    return text;
  };
  for (int32_t round = 0; round < 40; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
    std::vector<TColumn> columns;
    const int32_t count = 1 + int32_t(random() % 6);
    for (int32_t i = 0; i < count; ++i) {
      // Names differ in their first character.
      std::string name = std::string(1, char('A' + i)) + WideToAnsi(randomText(8, false));
      // Even columns are String and odd ones WideMemo. The row values below follow the same
      // parity, so wide text goes only into the wide columns.
      columns.push_back({name, i % 2 == 0 ? ctString : ctWideMemo, 40});
    }
    TExtRows rows(3);
    for (auto& row : rows)
      for (int32_t i = 0; i < count; ++i) row.push_back(randomText(20, i % 2 != 0));
    Write(Path("random.xml"), columns, rows);
    const TXmlPacket packet = ParseFile(Path("random.xml"));
    ASSERT_TRUE(packet.Ok) << FileText(Path("random.xml"));
    ASSERT_EQ(packet.Rows.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(packet.Rows[r].size(), size_t(count) + 1);
      for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(DecodeXmlName(packet.Rows[r][size_t(i) + 1].first), AnsiToWide(columns[size_t(i)].Name));
        // What XML cannot hold reads back as U+FFFD.
        const std::u16string expected = XmlReadBackText(rows[r][size_t(i)]);
        EXPECT_EQ(Utf8ToWide(packet.Rows[r][size_t(i) + 1].second), expected);
      }
    }
  }
}

}  // namespace
