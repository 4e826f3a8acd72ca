/*
 * Checks the print-out's file targets on real files in a temporary folder, comparing the exact
 * bytes read back. The first group drives TKdbPrintFile and its helper functions directly. The
 * second sends whole runs of TKdbPrintOut through the same writer, first without a session, then
 * with one that records errors and supplies a table whose fields hold markup. Several HTML tests
 * also parse the bytes again, to show that table text comes back as text and not as tags. Each run
 * opens its output, lays out the page, prints and closes before the final comparison.
 */
#include "programs/modules/printout/KdbPrintFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "foundation/KdbServices.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "programs/modules/KdbLanguageModules.h"
#include "programs/modules/printout/KdbPrintFormat.h"
#include "programs/modules/tests/support/HtmlReader.h"
#include "programs/modules/tests/support/RecordingRenderer.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

// Binary mode keeps CR LF as two bytes, which the comparisons depend on. A file that cannot be
// opened reads as an empty string, not as an error.
std::string ReadBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Spelled out here byte for byte instead of being taken from the writer, so a change to the page
// head shows up as a failing test.
const std::string kHtmlHead =
    "<html>\r\n<head>\r\n"
    "  <meta http-equiv=\"content-type\" content=\"text/html; charset=ISO-8859-1\">\r\n"
    "</head>\r\n<body>\r\n";
const std::string kHtmlEnd = "</body>\r\n</html>\r\n";

class PrintFileTest : public ::testing::Test {
protected:
  std::string Name(const std::string& File = "out.htm") const { return FDir / File; }
  // A new file of Mode at Name(File), its head written.
  TKdbPrintFile& Open(uint8_t Mode, const std::string& File = "out.htm") {
    // The new file is created before the assignment destroys the previous object, so a test that
    // opens the same name again should have closed the earlier file first, by WriteEnd or by
    // resetting FFile.
    FFile = TKdbPrintFile::Create(Mode, AnsiToWide(Name(File)));
    // A throw ends the test at once; a gtest assertion that returns cannot be used in a function
    // returning a reference.
    if (!FFile) throw std::runtime_error("cannot create " + Name(File));
    FFile->WriteHead();
    return *FFile;
  }
  // Only the face, the size and the two emphasis flags reach the font tag; the style's name plays
  // no part in what WriteStyle writes.
  static TKdbPrintStyle Style(int16_t Size, bool Italic, bool Bold, std::u16string Face = u"Arial") {
    TKdbPrintStyle style;
    style.Name = u"s";
    style.FontName = std::move(Face);
    style.FontSize = Size;
    style.Italic = Italic;
    style.Bold = Bold;
    return style;
  }
  // Declared before FFile and therefore destroyed after it, so the file is closed before its
  // folder goes.
  TTempDir FDir;
  std::unique_ptr<TKdbPrintFile> FFile;
};

TEST_F(PrintFileTest, HtmlRunOfOneLineWritesTheExactFrame) {
  TKdbPrintFile& file = Open(KdbPrintModeHtml);
  EXPECT_TRUE(file.IsHtml());
  file.WriteText(u"Hallo", false);
  file.WriteLineEnd();
  file.WriteEnd();
  EXPECT_FALSE(file.IsOpen());
  const std::string bytes = ReadBytes(Name());
  EXPECT_EQ(bytes, kHtmlHead + "Hallo<br>\r\n" + kHtmlEnd);
  EXPECT_EQ(HtmlBodyText(bytes), "Hallo");
}

TEST_F(PrintFileTest, PlainTextWritesOnlyThePrintedCharactersEachWriteAtOnce) {
  TKdbPrintFile& file = Open(0, "out.txt");
  EXPECT_FALSE(file.IsHtml());
  // Plain text has no head, so the file exists but is still empty after Open.
  EXPECT_EQ(ReadBytes(Name("out.txt")), "");
  // None of these three calls may leave a byte in a plain text file, as the next read shows.
  file.WriteBold(true);
  file.WriteItalic(true);
  file.WriteStyle(Style(24, true, true));
  file.WriteText(u"Grüße ä", false);
  // Each write is in the file before the next one and before closing.
  EXPECT_EQ(ReadBytes(Name("out.txt")), "Gr\xFC\xDF" "e \xE4");
  file.WriteItalic(false);
  file.WriteBold(false);
  file.WriteLineEnd();
  // Set for table text on purpose: in plain text the flag changes nothing, so "<i>&" stays, while
  // "^" turns into a blank and the byte 6 disappears.
  file.WriteText(u"a^b\x06<i>&", true);
  EXPECT_EQ(ReadBytes(Name("out.txt")), "Gr\xFC\xDF" "e \xE4\r\na b<i>&");
  file.WriteLineEnd();
  file.WriteEnd();
  EXPECT_EQ(ReadBytes(Name("out.txt")), "Gr\xFC\xDF" "e \xE4\r\na b<i>&\r\n");
}

TEST_F(PrintFileTest, CreatingRewritesTheFile) {
  Open(0, "out.txt").WriteText(u"first run, a longer text", false);
  // Closes the first file through the destructor, without WriteEnd, before the name is opened
  // again. The second text is shorter, so any rest of the first run would show behind it.
  FFile.reset();
  TKdbPrintFile& file = Open(0, "out.txt");
  file.WriteText(u"second", false);
  file.WriteEnd();
  EXPECT_EQ(ReadBytes(Name("out.txt")), "second");
}

// The sizes cover both signs and the rounding towards zero: 10 and 12 both give "+0", 8 and 9 both
// give "-1". Since the page end follows the tag directly, the comparison also shows that no
// closing tag is written.
TEST_F(PrintFileTest, FontTagsBySizeWithItalicAndBold) {
  struct Case {
    int32_t Size;
    bool Italic, Bold;
    const char* Tag;
  };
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
    TKdbPrintFile& file = Open(KdbPrintModeHtml);
    file.WriteStyle(Style(c.Size, c.Italic, c.Bold));
    file.WriteEnd();
    EXPECT_EQ(ReadBytes(Name()), kHtmlHead + c.Tag + kHtmlEnd);
  }
}

TEST_F(PrintFileTest, FaceNameIsEscapedAsAnAttributeValue) {
  TKdbPrintFile& file = Open(KdbPrintModeHtml);
  // The face holds a quote and a ">" that would end the attribute and the tag, followed by a
  // script element, so an unescaped name would change the page's structure.
  file.WriteStyle(Style(12, false, false, u"A\"><script>&"));
  file.WriteText(u"x", false);
  file.WriteEnd();
  const std::string bytes = ReadBytes(Name());
  EXPECT_EQ(bytes, kHtmlHead + "<font face=\"A&quot;&gt;&lt;script&gt;&amp;\" size=\"+0\">x" + kHtmlEnd);
  const std::vector<THtmlNode> nodes = ReadHtmlBody(bytes);
  ASSERT_GE(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].Name, "font");
  // Parsing gives the face back unchanged, which shows that the entities stand for exactly the
  // characters of the name.
  EXPECT_EQ(nodes[0].Attributes.at("face"), "A\"><script>&");
  for (const THtmlNode& node : nodes) EXPECT_NE(node.Name, "script");
}

TEST_F(PrintFileTest, EmphasisTagsInHtml) {
  TKdbPrintFile& file = Open(KdbPrintModeHtml);
  file.WriteBold(true);
  file.WriteItalic(true);
  file.WriteText(u"x", false);
  file.WriteItalic(false);
  file.WriteBold(false);
  file.WriteEnd();
  EXPECT_EQ(ReadBytes(Name()), kHtmlHead + "<b><i>x</i></b>" + kHtmlEnd);
}

// The fill character "." is passed in each case and must not appear, since HTML cells pad with
// "&nbsp". In the case of width 7 and alignment 2 four places are missing, two on each side; at
// width 6 there are three, one before and two after.
TEST_F(PrintFileTest, HtmlCellsArePaddedByAlignment) {
  struct Case {
    const char16_t* Value;
    int32_t Chars;
    uint8_t Alignment;
    bool TableText;
    const char* Cell;
  };
  const Case cases[] = {
      {u"abc", 6, 1, false, "abc &nbsp &nbsp &nbsp "},
      {u"abc", 6, 2, false, "&nbsp abc &nbsp &nbsp "},
      {u"abc", 6, 3, false, "&nbsp &nbsp &nbsp abc"},
      {u"abc", 7, 2, false, "&nbsp &nbsp abc &nbsp &nbsp "},
      {u"abc", 3, 1, false, "abc"},
      {u"abcdef", 3, 2, false, "abcdef"},
      // Widths count the value's own characters, not its entities.
      {u"<&>", 5, 1, true, "&lt;&amp;&gt; &nbsp &nbsp "},
      {u"<&>", 5, 3, false, "&nbsp &nbsp <&>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToAnsi(c.Value) + " " + std::to_string(c.Alignment));
    TKdbPrintFile& file = Open(KdbPrintModeHtml);
    file.WriteCell(c.Value, c.Chars, c.Alignment, u'.', c.TableText);
    file.WriteEnd();
    EXPECT_EQ(ReadBytes(Name()), kHtmlHead + c.Cell + kHtmlEnd);
  }
}

// Covers the edges too: a single missing place goes to the end when centring, a value longer than
// the width is not cut, an empty value becomes all fill, and the unknown alignment 0 pads nothing.
TEST(PrintFileCells, PlainTextPaddingByAlignment) {
  struct Case {
    const char16_t* Value;
    int32_t Width;
    uint8_t Alignment;
    char16_t Fill;
    const char16_t* Padded;
  };
  const Case cases[] = {
      {u"abc", 6, 1, u'.', u"abc..."},  {u"abc", 6, 2, u'_', u"___abc"}, {u"abc", 6, 3, u'.', u".abc.."},
      {u"abc", 7, 3, u'.', u"..abc.."}, {u"abc", 4, 3, u'.', u"abc."},   {u"abc", 2, 1, u'.', u"abc"},
      {u"", 3, 2, u' ', u"   "},        {u"abc", 6, 0, u'.', u"abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToAnsi(c.Value) + " " + std::to_string(c.Width) + " " + std::to_string(c.Alignment));
    EXPECT_EQ(PadTextCell(c.Value, c.Width, c.Alignment, c.Fill), c.Padded);
  }
}

// The numbers mean different sides in the two modes: here 3 centres and 2 pads on the left, giving
// ".abc.." and "__<&>". The second cell is table text and still stays raw, because the file is not
// HTML.
TEST_F(PrintFileTest, PlainTextCellsArePaddedWithTheFillCharacter) {
  TKdbPrintFile& file = Open(0, "out.txt");
  file.WriteCell(u"abc", 6, 3, u'.', false);
  file.WriteCell(u"<&>", 5, 2, u'_', true);
  file.WriteFormFeed();
  file.WriteEnd();
  EXPECT_EQ(ReadBytes(Name("out.txt")), ".abc..__<&>\f");
}

// Besides the zero width this covers a negative one, 2 units at -5 giving 2, and a remainder that
// is dropped, 45 units at 10 giving 4.
TEST(PrintFileCells, AMeasuredWidthOfZeroCountsAsOne) {
  struct Case {
    int32_t Units, CharWidth, Chars;
  };
  const Case cases[] = {{40, 10, 4}, {45, 10, 4}, {0, 10, 0}, {60, 0, 60}, {2, -5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Units) + " / " + std::to_string(c.CharWidth));
    EXPECT_EQ(CharactersInUnits(c.Units, c.CharWidth), c.Chars);
  }
}

// Mixes both kinds of text in one file: the same characters become entities with the flag on and
// pass untouched with it off, so "<hr>" remains a tag and a ready-made "&lt;" is not encoded
// twice.
TEST_F(PrintFileTest, TableTextIsEscapedAndEverythingElseStaysRaw) {
  TKdbPrintFile& file = Open(KdbPrintModeHtml);
  file.WriteText(u"<b>&\"x\"", true);
  file.WriteLineEnd();
  file.WriteText(u"<hr>", false);
  file.WriteText(u"&lt;ok&gt; \u00E4", false);
  file.WriteText(u"\u00E4", true);
  file.WriteEnd();
  const std::string bytes = ReadBytes(Name());
  EXPECT_EQ(bytes, kHtmlHead + "&lt;b&gt;&amp;&quot;x&quot;<br>\r\n<hr>&lt;ok&gt; \xE4\xE4" + kHtmlEnd);
  const std::vector<THtmlNode> nodes = ReadHtmlBody(bytes);
  // The four nodes are the escaped text, the break, the rule and the last text, in which two
  // separate writes have run together.
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].Name, "#text");
  EXPECT_EQ(nodes[0].Text, "<b>&\"x\"");
  EXPECT_EQ(nodes[1].Name, "br");
  EXPECT_EQ(nodes[2].Name, "hr");
  // The file holds the single byte E4 for each umlaut; the reader returns it as the two bytes of
  // UTF-8.
  EXPECT_EQ(nodes[3].Text, "<ok> \xC3\xA4\xC3\xA4");
}

// The apostrophe and the byte E4 are there to show that neither is replaced.
TEST(PrintFileEscape, MarkupCharactersOnly) {
  EXPECT_EQ(EscapeHtmlText("a<b>&\"c\"'\xE4"), "a&lt;b&gt;&amp;&quot;c&quot;'\xE4");
  EXPECT_EQ(EscapeHtmlText(""), "");
}

TEST_F(PrintFileTest, WritesAfterCloseAreIgnored) {
  TKdbPrintFile& file = Open(KdbPrintModeHtml);
  file.WriteEnd();
  file.WriteText(u"late", false);
  file.WriteLineEnd();
  // The second end must add nothing, or the closing tags would stand in the file twice.
  file.WriteEnd();
  EXPECT_EQ(ReadBytes(Name()), kHtmlHead + kHtmlEnd);
}

// Holds the files this process writes to Bytes while it lives; a write
// beyond that fails (EFBIG) instead of ending the process.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    // Ignored before the limit is lowered, because the signal's default action ends the process;
    // once it is ignored, the write call returns an error instead.
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &FOld);
    rlimit limit = FOld;
    // Only the soft limit is lowered; the hard one stays, so the destructor can raise the limit
    // again without special rights.
    limit.rlim_cur = Bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    // The limit goes back before the handler does, the reverse of the constructor, so no moment
    // exists in which the low limit meets the default action.
    setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }

private:
  rlimit FOld{};
  void (*FOldHandler)(int) = nullptr;
};

TEST_F(PrintFileTest, AWriteTheFileRefusesRaisesTheWriteErrorAndTheEndStillCloses) {
  TKdbPrintFile& file = Open(KdbPrintModeHtml);
  {
    // Leaves room for ten bytes behind the page head, so the text of 100 characters cannot be
    // written in full. The limit holds for the whole process and is therefore kept to this block.
    TFileSizeLimit limit(kHtmlHead.size() + 10);
    try {
      file.WriteText(std::u16string(100, u'x'), false);
      ADD_FAILURE() << "a write that did not reach the file passed";
    } catch (const EKdbEngine& e) {
      EXPECT_EQ(e.ErrorCode, KdbErrorWriteFile);
      // The error carries the full file name as its description, so a message can tell which file
      // refused the bytes.
      EXPECT_EQ(e.Description, AnsiToWide(Name()));
    }
    // The failed text did not move the write position, so "</body>" with its CR LF, nine bytes,
    // still fits into the ten; the nine of "</html>" then go beyond the limit and raise the error.
    EXPECT_THROW(file.WriteEnd(), EKdbEngine);
  }
  EXPECT_FALSE(file.IsOpen());
  // Passes without a throw, because a closed file drops the text before it reaches the system.
  file.WriteText(u"late", false);
}

TEST_F(PrintFileTest, AFileThatCannotBeCreatedGivesNoFile) {
  // Two different reasons for a refusal: a folder that does not exist, and below it a name that is
  // itself a folder. Both must give a null pointer and no exception.
  EXPECT_EQ(TKdbPrintFile::Create(KdbPrintModeHtml, AnsiToWide(FDir / "missing/folder/out.htm")), nullptr);
  EXPECT_EQ(CreateKdbPrintFile(0, AnsiToWide(FDir.Path())), nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Runs of the print-out into real files

namespace {

// A print-out writing files as a program's start-up sets it up, on a page of
// 60 by 60 device units in unit 0.  Without a renderer the default slots
// measure a character as 1 by 1.
class PrintFileRunTest : public ::testing::Test {
protected:
  // The registration is global, so each test undoes it in TearDown and leaves nothing behind for
  // the next one.
  void SetUp() override { RegisterKdbLanguageModules(); }
  void TearDown() override { ResetKdbLanguageModules(); }

  std::string Name(const std::string& File = "out.htm") const { return FDir / File; }
  // Opens the file for Mode and lays out the page.
  void Run(uint8_t Mode, const std::string& File = "out.htm") {
    // A failing assertion leaves only this helper, not the test that called it; the test would
    // then go on without an open output.
    ASSERT_EQ(FOut.OpenOutput(Mode, AnsiToWide(Name(File))), 0);
    // The page size is written before Layout is called; tests that change the size later call
    // Layout again.
    WritePageSetting(FOut.PageSettings(), TKdbPageField::PageWidth, 60);
    WritePageSetting(FOut.PageSettings(), TKdbPageField::PageHeight, 60);
    FOut.Layout(0);
    FOut.BeginPrinting();
  }
  std::string Finish(const std::string& File = "out.htm") {
    // Closing writes the HTML end, so the bytes are read only afterwards.
    FOut.CloseOutput();
    return ReadBytes(Name(File));
  }

  TTempDir FDir;
  // Built with 0 where the session tests pass their session's number, so these runs work without a
  // session. It is declared after FDir and so is destroyed before the folder.
  TKdbPrintOut FOut{0};
};

TEST_F(PrintFileRunTest, AnHtmlRunOfOneLineWithoutAHost) {
  Run(KdbPrintModeHtml);
  FOut.PrintText(u"Hallo");
  FOut.NewLine();
  EXPECT_EQ(Finish(), kHtmlHead + "Hallo<br>\r\n" + kHtmlEnd);
}

TEST_F(PrintFileRunTest, APlainTextRunWritesLinesAndNoMarkup) {
  Run(0, "out.txt");
  // The text carries the control bytes 6, 7, 11 and 12 between its words, and none of them may
  // reach the file. The first literal is split because the "f" of the next word would count as a
  // hex digit.
  FOut.PrintText(u"\x06" u"fett\x07 und \x0B" u"schr\u00E4g\x0C");
  FOut.NewLine();
  FOut.SelectStyle(u"h1", true);
  // Marked as table text, yet expected back as "<p>": escaping belongs to HTML output only. The
  // style selected before it leaves no trace either.
  FOut.PrintText(u"<p>", true);
  FOut.NewLine();
  EXPECT_EQ(Finish("out.txt"), "fett und schr\xE4g\r\n<p>\r\n");
}

TEST_F(PrintFileRunTest, StylesWriteFontTagsOnlyWhenTheNameChanges) {
  Run(KdbPrintModeHtml);
  ASSERT_EQ(FOut.DefineFont(u"a = Arial, 12, n"), 0);
  ASSERT_EQ(FOut.DefineFont(u"b = Arial, 9, b"), 0);
  ASSERT_EQ(FOut.DefineFont(u"c = Arial, 15, i"), 0);
  ASSERT_EQ(FOut.DefineFont(u"d = Arial, 10, bi"), 0);
  ASSERT_EQ(FOut.DefineFont(u"e = Arial, 8, n"), 0);
  ASSERT_EQ(FOut.DefineFont(u"f = A&B \"Sans\", 24, n"), 0);
  // Ten selections give six tags: a name that repeats the current one, also in the other case as
  // with "a" and "A", writes nothing.
  for (const char16_t* name : {u"a", u"A", u"b", u"B", u"b", u"c", u"d", u"e", u"f", u"F"}) FOut.SelectStyle(name, true);
  FOut.PrintText(u"x");
  EXPECT_EQ(Finish(), kHtmlHead +
                          "<font face=\"Arial\" size=\"+0\">"
                          "<font face=\"Arial\" size=\"-1\"><b>"
                          "<font face=\"Arial\" size=\"+1\"><i>"
                          "<font face=\"Arial\" size=\"+0\"><i><b>"
                          "<font face=\"Arial\" size=\"-1\">"
                          "<font face=\"A&amp;B &quot;Sans&quot;\" size=\"+4\">x" +
                          kHtmlEnd);
}

TEST_F(PrintFileRunTest, TheLeftMarginStartsEachLineWithBlanks) {
  // Never handed to FOut; it only has to exist before Run for its measurements to be used.
  TRecordingRenderer renderer;  // "A" measures 10 by 20
  Run(0, "out.txt");
  WritePageSetting(FOut.PageSettings(), TKdbPageField::PageWidth, 600);
  WritePageSetting(FOut.PageSettings(), TKdbPageField::PageHeight, 600);
  FOut.Layout(0);
  // A margin of 4 has to appear as four blanks before both lines, not just before the first.
  FOut.SetMargin(TKdbPageField::LeftMargin, 4, false);
  FOut.PrintText(u"eins");
  FOut.NewLine();
  FOut.PrintText(u"zwei");
  FOut.NewLine();
  EXPECT_EQ(Finish("out.txt"), "    eins\r\n    zwei\r\n");
  // The renderer measures characters but must receive no output while the run writes to a file.
  EXPECT_TRUE(renderer.Output().empty());
}

TEST_F(PrintFileRunTest, ARendererMeasuringZeroDividesByNothing) {
  TRecordingRenderer renderer;
  // Both measures are set to zero before Run lays out the page, so the layout already has to cope
  // with them. The margin of 2 still yields two blanks, as a width of 0 counts as 1.
  renderer.CharWidth = 0;
  renderer.CharHeight = 0;
  Run(0, "out.txt");
  FOut.SetMargin(TKdbPageField::LeftMargin, 2, false);
  FOut.PrintText(u"x");
  FOut.NewLine();
  EXPECT_EQ(Finish("out.txt"), "  x\r\n");
}

TEST_F(PrintFileRunTest, TableTextIsEscapedWhereItIsWrittenAndNeverSplit) {
  Run(KdbPrintModeHtml);
  // With no renderer a character is one unit wide, so the page holds eight characters to a line.
  WritePageSetting(FOut.PageSettings(), TKdbPageField::PageWidth, 8);
  FOut.Layout(0);
  // Eight characters fit a line: the value's own, not its entities.
  ASSERT_EQ(FOut.PrintWrapped(u"<<<<&&&&", true, 0), 0);
  FOut.NewLine();
  // Ten characters do not fit into eight, so the text breaks at its blank, which is dropped: two
  // characters on the first line and seven on the second. Counted as entities, even the seven
  // would be far too wide.
  ASSERT_EQ(FOut.PrintWrapped(u"\"> <>\"<>\"<", true, 0), 0);
  FOut.NewLine();
  FOut.PrintText(u"<hr>");
  FOut.PrintText(u"&lt;", false);
  const std::string bytes = Finish();
  EXPECT_EQ(bytes, kHtmlHead +
                       "&lt;&lt;&lt;&lt;&amp;&amp;&amp;&amp;<br>\r\n"
                       "&quot;&gt;<br>\r\n"
                       "&lt;&gt;&quot;&lt;&gt;&quot;&lt;<br>\r\n"
                       "<hr>&lt;" +
                       kHtmlEnd);
  const std::vector<THtmlNode> nodes = ReadHtmlBody(bytes);
  ASSERT_EQ(nodes.size(), 8u);
  EXPECT_EQ(nodes[0].Text, "<<<<&&&&");
  EXPECT_EQ(nodes[2].Text, "\">");
  EXPECT_EQ(nodes[4].Text, "<>\"<>\"<");
  EXPECT_EQ(nodes[6].Name, "hr");
  EXPECT_EQ(nodes[7].Text, "<");
}

class PrintFileSessionTest : public LanguageSessionTest {
protected:
  // The session comes up first and the modules are registered on top of it; TearDown goes the
  // other way round.
  void SetUp() override {
    LanguageSessionTest::SetUp();
    RegisterKdbLanguageModules();
  }
  void TearDown() override {
    ResetKdbLanguageModules();
    LanguageSessionTest::TearDown();
  }
};

TEST_F(PrintFileSessionTest, AFileThatCannotBeCreatedRecordsErrorThreeWithItsName) {
  TKdbPrintOut out(FSession->GetSessionNo());
  const std::string name = FDir / "kein/ordner/aus.htm";
  // The failure comes back as the negative error number, and the same number and the file name are
  // stored in the session's services, from where the message is built.
  EXPECT_EQ(out.OpenOutput(KdbPrintModeHtml, AnsiToWide(name)), -KdbErrorWriteFile);
  EXPECT_FALSE(out.FileOutput());
  EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorWriteFile);
  EXPECT_EQ(FSession->Services().ErrorArg(), name);
  EXPECT_NE(FSession->Services().GetErrorMessage().find(name), std::string::npos);
}

// Print items of a program over a table whose field holds markup.
class PrintFileItemTest : public PrintFileSessionTest {
protected:
  void SetUp() override {
    PrintFileSessionTest::SetUp();
    ASSERT_EQ(AddTable("Kontakt", 5, {{"Name", ctString, 20, 0, ""}, {"Notiz", ctMemo, 0, 0, ""}, {"Rtf", ctMemo, 0, 0, ""}}),
              1);
    TKdbAccessor& kontakt = *FSession->GetAccessor(1);
    ASSERT_EQ(kontakt.NewRecord(), 0);
    // One value for each column: markup in a string field, markup in a memo, and a memo in RTF
    // whose bold part contains a "<" and whose plain part is an "&".
    const std::u16string values[] = {u"<b>&\"x\"", u"a<i>", u"{\\rtf1{\\fonttbl{\\f0 X;}}\\b x<y\\b0 &}"};
    for (int16_t column = 1; column <= 3; ++column) {
      TKdbVariant v;
      KdbVarSetString(v, values[column - 1], false);
      ASSERT_EQ(kontakt.SetFieldAsVariant(column, v), 0);
    }
    ASSERT_EQ(kontakt.Post(), 0);
    FOut = std::make_unique<TKdbPrintOut>(FSession->GetSessionNo());
    FFormat = std::make_unique<TKdbPrintFormat>(*FOut, *FSolver);
  }
  void TearDown() override {
    // The format object was built on a reference to the print-out, so it goes first, then the
    // print-out, and the session last.
    FFormat.reset();
    FOut.reset();
    PrintFileSessionTest::TearDown();
  }
  // Compiles and prints Text as a print line over the table.
  void Print(const std::u16string& Text) {
    int32_t pos = 1;
    TKdbByteSet set{};
    TKdbCode code;
    // Compile errors stop here with the session's message, so the code that gets printed is always
    // the result of a successful compile.
    ASSERT_EQ(Coder().Compile(0, 1, pos, Text, set, code, FSession->GetOpenRelationSet()), 0) << Message();
    EXPECT_EQ(FFormat->PrintFormatted(code, &FSession->Context(), false), 0);
  }

  std::unique_ptr<TKdbPrintOut> FOut;
  std::unique_ptr<TKdbPrintFormat> FFormat;
};

TEST_F(PrintFileItemTest, TableTextIsEscapedWhileLiteralsAndExpressionsStayAsMade) {
  const std::string name = FDir / "out.htm";
  ASSERT_EQ(FOut->OpenOutput(KdbPrintModeHtml, AnsiToWide(name)), 0);
  WritePageSetting(FOut->PageSettings(), TKdbPageField::PageWidth, 60);
  WritePageSetting(FOut->PageSettings(), TKdbPageField::PageHeight, 60);
  FOut->Layout(0);
  FOut->BeginPrinting();
  // The "$" item is read from the table by the print-out itself and gets escaped. ToHtml in the
  // next line encodes the value in the expression, so its result must pass as it is; escaping it
  // again would turn "&lt;" into "&amp;lt;".
  Print(u"$Name /");
  Print(u"ToHtml(Name) /");
  Print(u"\"<hr>\" /");
  // Seven characters of their own in a cell of twelve: five paddings.
  Print(u"$Name L 12 /");
  Print(u"$Notiz /");
  // The RTF memo becomes real markup around escaped text: the bold tags are the print-out's own,
  // while the "<" and "&" inside the memo turn into entities.
  Print(u"$Rtf /");
  FOut->CloseOutput();
  const std::string bytes = ReadBytes(name);
  const std::string escaped = "&lt;b&gt;&amp;&quot;x&quot;";
  EXPECT_EQ(bytes, kHtmlHead + escaped + "<br>\r\n" + escaped + "<br>\r\n<hr><br>\r\n" + escaped +
                       " &nbsp &nbsp &nbsp &nbsp &nbsp <br>\r\n"
                       "a&lt;i&gt;<br>\r\n<b>x&lt;y</b>&amp;<br>\r\n" + kHtmlEnd);
  const std::vector<THtmlNode> nodes = ReadHtmlBody(bytes);
  std::vector<std::string> shown;
  // Flattens the parsed page into texts and bracketed tag names, so one comparison covers both the
  // order and the kind of the nodes. The reader leaves "&nbsp" without its semicolon as plain
  // characters, which is why the padding shows up in the expected text.
  for (const THtmlNode& node : nodes) shown.push_back(node.Name == "#text" ? node.Text : "<" + node.Name + ">");
  EXPECT_EQ(shown, (std::vector<std::string>{"<b>&\"x\"", "<br>", "<b>&\"x\"", "<br>", "<hr>", "<br>",
                                             "<b>&\"x\" &nbsp &nbsp &nbsp &nbsp &nbsp", "<br>", "a<i>", "<br>", "<b>", "x<y", "&", "<br>"}));
}

}  // namespace
