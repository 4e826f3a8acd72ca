/*
 * Checks the bytes the print file leaves on disk, in plain text and in HTML. The fixture pairs a
 * temporary folder with one print file; a test opens it, writes pieces and compares the whole
 * content with the expected bytes, which in HTML stand between a shared page head and end. Some
 * tests also parse the page back, to show that escaped text does not turn into markup. The padding
 * and escaping helpers are tested without a file, and a session is needed only where the recorded
 * error is checked.
 */
#include "language/modules/printout/KdbPrintFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/tests/support/SessionFixture.h"
#include "foundation/KdbServices.h"
#include "language/modules/tests/support/HtmlReader.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

// Binary mode keeps CR LF as two bytes on every platform. A file that cannot be opened reads as
// "", so an empty result alone does not prove that the file exists.
std::string ReadBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string kHtmlHead =
    "<html>\r\n<head>\r\n"
    "  <meta http-equiv=\"content-type\" content=\"text/html; charset=ISO-8859-1\">\r\n"
    "</head>\r\n<body>\r\n";
const std::string kHtmlEnd = "</body>\r\n</html>\r\n";

class PrintFileTest : public ::testing::Test {
protected:
  std::string Name(const std::string& File = "out.htm") const { return FDir / File; }
  TTempDir FDir;
  // Declared after FDir and so destroyed before it: a file still open when a test stops early is
  // closed before its folder object goes.
  TKdbPrintFile FFile;
};

TEST_F(PrintFileTest, HtmlRunOfOneLineWritesTheExactFrame) {
  ASSERT_EQ(FFile.Open(0, KdbPrintModeHtml, Name()), 0);
  EXPECT_TRUE(FFile.IsHtml());
  FFile.WritePiece("Hallo");
  FFile.WriteLineEnd();
  FFile.Close();
  EXPECT_FALSE(FFile.IsOpen());
  const std::string bytes = ReadBytes(Name());
  EXPECT_EQ(bytes, kHtmlHead + "Hallo<br>\r\n" + kHtmlEnd);
  EXPECT_EQ(HtmlBodyText(bytes), "Hallo");
}

TEST_F(PrintFileTest, PlainTextWritesOnlyThePrintedCharactersEachWriteAtOnce) {
  ASSERT_EQ(FFile.Open(0, 0, Name("out.txt")), 0);
  EXPECT_FALSE(FFile.IsHtml());
  // Plain text has no page head, so the file is still empty after Open.
  EXPECT_EQ(ReadBytes(Name("out.txt")), "");
  FFile.WriteBold(true);
  FFile.WriteItalic(true);
  FFile.WriteFontTag("Arial", 24, true, true);
  FFile.WritePiece(Utf8ToAnsi("Grüße ä"));
  // Each write is in the file before the next one and before closing.
  EXPECT_EQ(ReadBytes(Name("out.txt")), "Gr\xFC\xDF" "e \xE4");
  FFile.WriteItalic(false);
  FFile.WriteBold(false);
  FFile.WriteLineEnd();
  // "^" becomes a blank and the character with code 6 is dropped. "<i>&" stays raw although
  // TableText is set, because escaping applies to HTML only.
  FFile.WritePiece("a^b\x06<i>&", true);
  // The literal is split after \xDF because a hex escape takes every hex digit that follows, and
  // the "e" would become part of it.
  EXPECT_EQ(ReadBytes(Name("out.txt")), "Gr\xFC\xDF" "e \xE4\r\na b<i>&");
  FFile.WriteLineEnd();
  FFile.Close();
  EXPECT_EQ(ReadBytes(Name("out.txt")), "Gr\xFC\xDF" "e \xE4\r\na b<i>&\r\n");
}

TEST_F(PrintFileTest, ReopeningRewritesTheFile) {
  ASSERT_EQ(FFile.Open(0, 0, Name("out.txt")), 0);
  FFile.WritePiece("first run, a longer text");
  ASSERT_EQ(FFile.Open(0, 0, Name("out.txt")), 0);
  // Shorter than the first text, so bytes left over from the first run would show behind it.
  FFile.WritePiece("second");
  FFile.Close();
  EXPECT_EQ(ReadBytes(Name("out.txt")), "second");
}

TEST_F(PrintFileTest, FontTagsBySizeWithItalicAndBold) {
  struct Case {
    int32_t Size;
    bool Italic, Bold;
    const char* Tag;
  };
  // The division (Size - 12) / 3 truncates toward zero: 10 gives -2 / 3 = 0, written "+0", while 8
  // gives -4 / 3 = -1. The italic tag comes before the bold one.
  const Case cases[] = {
      {12, false, false, "<font face=\"Arial\" size=\"+0\">"},
      {9, false, true, "<font face=\"Arial\" size=\"-1\"><b>"},
      {15, true, false, "<font face=\"Arial\" size=\"+1\"><i>"},
      {10, true, true, "<font face=\"Arial\" size=\"+0\"><i><b>"},
      {8, false, false, "<font face=\"Arial\" size=\"-1\">"},
      {24, false, false, "<font face=\"Arial\" size=\"+4\">"},
      {3, false, false, "<font face=\"Arial\" size=\"-3\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    ASSERT_EQ(FFile.Open(0, KdbPrintModeHtml, Name()), 0);
    FFile.WriteFontTag("Arial", c.Size, c.Italic, c.Bold);
    FFile.Close();
    EXPECT_EQ(ReadBytes(Name()), kHtmlHead + c.Tag + kHtmlEnd);
  }
}

TEST_F(PrintFileTest, FaceNameIsEscapedAsAnAttributeValue) {
  ASSERT_EQ(FFile.Open(0, KdbPrintModeHtml, Name()), 0);
  FFile.WriteFontTag("A\"><script>&", 12, false, false);
  FFile.WritePiece("x");
  FFile.Close();
  const std::string bytes = ReadBytes(Name());
  EXPECT_EQ(bytes, kHtmlHead + "<font face=\"A&quot;&gt;&lt;script&gt;&amp;\" size=\"+0\">x" + kHtmlEnd);
  const std::vector<THtmlNode> nodes = ReadHtmlBody(bytes);
  // Fatal on purpose: nodes[0] below must exist.
  ASSERT_GE(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].Name, "font");
  // The parsed attribute is the original face again, so the quote in it did not end the attribute
  // early.
  EXPECT_EQ(nodes[0].Attributes.at("face"), "A\"><script>&");
  for (const THtmlNode& node : nodes) EXPECT_NE(node.Name, "script");
}

TEST_F(PrintFileTest, EmphasisTagsInHtml) {
  ASSERT_EQ(FFile.Open(0, KdbPrintModeHtml, Name()), 0);
  FFile.WriteBold(true);
  FFile.WriteItalic(true);
  FFile.WritePiece("x");
  FFile.WriteItalic(false);
  FFile.WriteBold(false);
  FFile.Close();
  EXPECT_EQ(ReadBytes(Name()), kHtmlHead + "<b><i>x</i></b>" + kHtmlEnd);
}

TEST_F(PrintFileTest, HtmlCellsArePaddedByAlignment) {
  struct Case {
    const char* Value;
    int32_t Chars, Alignment;
    bool TableText;
    const char* Cell;
  };
  // With n = 6 - 3 = 3, alignment 2 puts 3 / 2 = 1 filler before and the other 2 after; width 7
  // gives n = 4 and splits evenly. The closing blank appears only when filler follows the value,
  // so alignment 3 and a value that fills its cell have none.
  const Case cases[] = {
      {"abc", 6, 1, false, "abc &nbsp &nbsp &nbsp "},
      {"abc", 6, 2, false, "&nbsp abc &nbsp &nbsp "},
      {"abc", 6, 3, false, "&nbsp &nbsp &nbsp abc"},
      {"abc", 7, 2, false, "&nbsp &nbsp abc &nbsp &nbsp "},
      {"abc", 3, 1, false, "abc"},
      {"abcdef", 3, 2, false, "abcdef"},
      // Widths count the value's own characters, not its entities.
      {"<&>", 5, 1, true, "&lt;&amp;&gt; &nbsp &nbsp "},
      {"<&>", 5, 3, false, "&nbsp &nbsp <&>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Value) + " " + std::to_string(c.Alignment));
    ASSERT_EQ(FFile.Open(0, KdbPrintModeHtml, Name()), 0);
    FFile.WriteHtmlCell(c.Value, c.Chars, c.Alignment, c.TableText);
    FFile.Close();
    EXPECT_EQ(ReadBytes(Name()), kHtmlHead + c.Cell + kHtmlEnd);
  }
}

TEST(PrintFileCells, PlainTextPaddingByAlignment) {
  struct Case {
    const char* Value;
    int32_t Width, Alignment;
    char Fill;
    const char* Padded;
  };
  // Alignment 3 pads the end first: "abc" to width 6 grows as "abc.", ".abc.", ".abc..", so an odd
  // count leaves the extra character at the end. Alignment 0 and a value longer than the width
  // come back unchanged.
  const Case cases[] = {
      {"abc", 6, 1, '.', "abc..."},  {"abc", 6, 2, '_', "___abc"}, {"abc", 6, 3, '.', ".abc.."},
      {"abc", 7, 3, '.', "..abc.."}, {"abc", 4, 3, '.', "abc."},   {"abc", 2, 1, '.', "abc"},
      {"", 3, 2, ' ', "   "},        {"abc", 6, 0, '.', "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Value) + " " + std::to_string(c.Width) + " " + std::to_string(c.Alignment));
    EXPECT_EQ(PadTextCell(c.Value, c.Width, c.Alignment, c.Fill), c.Padded);
  }
}

TEST_F(PrintFileTest, LeftMarginAsBlanksAndAZeroWidthCountsAsOne) {
  struct Case {
    int32_t Margin, CharWidth;
    const char* Start;
  };
  // A margin of 45 at width 10 gives 4 blanks, as the remainder is dropped. Widths 0 and -5 count
  // as 1, so margins 3 and 2 give as many blanks.
  const Case cases[] = {{40, 10, "    "}, {45, 10, "    "}, {0, 10, ""}, {3, 0, "   "}, {2, -5, "  "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Margin) + " / " + std::to_string(c.CharWidth));
    ASSERT_EQ(FFile.Open(0, 0, Name("out.txt")), 0);
    FFile.WriteLineStart(c.Margin, c.CharWidth);
    FFile.WritePiece("x");
    FFile.Close();
    EXPECT_EQ(ReadBytes(Name("out.txt")), std::string(c.Start) + "x");
  }
  EXPECT_EQ(CharactersInUnits(60, 10), 6);
  EXPECT_EQ(CharactersInUnits(60, 0), 60);
}

TEST_F(PrintFileTest, TableTextIsEscapedAndEverythingElseStaysRaw) {
  ASSERT_EQ(FFile.Open(0, KdbPrintModeHtml, Name()), 0);
  FFile.WritePiece("<b>&\"x\"", true);
  FFile.WriteLineEnd();
  FFile.WritePiece("<hr>");
  FFile.WritePiece("&lt;ok&gt; \xE4", false);
  FFile.WritePiece("\xE4", true);
  FFile.Close();
  const std::string bytes = ReadBytes(Name());
  EXPECT_EQ(bytes, kHtmlHead + "&lt;b&gt;&amp;&quot;x&quot;<br>\r\n<hr>&lt;ok&gt; \xE4\xE4" + kHtmlEnd);
  const std::vector<THtmlNode> nodes = ReadHtmlBody(bytes);
  // Text, br, hr, text: the last two pieces were written separately but stand next to each other,
  // so the reader sees one text node.
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].Name, "#text");
  EXPECT_EQ(nodes[0].Text, "<b>&\"x\"");
  EXPECT_EQ(nodes[1].Name, "br");
  EXPECT_EQ(nodes[2].Name, "hr");
  // The reader returns UTF-8, so each byte E4 of the page comes back as C3 A4.
  EXPECT_EQ(nodes[3].Text, "<ok> \xC3\xA4\xC3\xA4");
}

TEST(PrintFileEscape, MarkupCharactersOnly) {
  EXPECT_EQ(EscapeHtmlText("a<b>&\"c\"'\xE4"), "a&lt;b&gt;&amp;&quot;c&quot;'\xE4");
  EXPECT_EQ(EscapeHtmlText(""), "");
}

TEST_F(PrintFileTest, WritesAfterCloseAreIgnored) {
  ASSERT_EQ(FFile.Open(0, KdbPrintModeHtml, Name()), 0);
  FFile.Close();
  FFile.WritePiece("late");
  FFile.WriteLineEnd();
  // A second Close finds no open file and must not write the page end again.
  FFile.Close();
  EXPECT_EQ(ReadBytes(Name()), kHtmlHead + kHtmlEnd);
}

class PrintFileSessionTest : public SessionTest {};

TEST_F(PrintFileSessionTest, AFileThatCannotBeCreatedRecordsErrorThreeWithItsName) {
  TKdbLocalSession& session = NewSession();
  // The folders of this path are never made, so creating the file fails.
  const std::string name = FDir / "missing/folder/out.htm";
  TKdbPrintFile file;
  EXPECT_EQ(file.Open(session.GetSessionNo(), KdbPrintModeHtml, name), -KdbErrorWriteFile);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(session.Services().ErrorCode(), -KdbErrorWriteFile);
  EXPECT_EQ(session.Services().ErrorArg(), name);
  // Writing after the failed open loses nothing and raises nothing.
  file.WritePiece("x");
  file.Close();
  // Without a session the result is the same.
  EXPECT_EQ(file.Open(0, 0, name), -KdbErrorWriteFile);
}

}  // namespace
