/*
 * Checks the print-out against a recording renderer that takes the host's place: a test lays a
 * page, calls the print-out and compares the logged calls as strings. The common fixture begins
 * printing on a page of 20 characters by 10 lines and clears the log, since leftover calls would
 * upset the exact comparisons. Output can be diverted to a file object that logs its calls too;
 * the creator for it is shared by the print-outs and has to be reset after use. The last tests run
 * print-outs on language sessions and check recorded errors and position hooks.
 */
#include "programs/modules/printout/KdbPrintOut.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/KdbErrorCodes.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "programs/modules/tests/support/RecordingRenderer.h"
#include "platform/classlib/CodePages.h"

namespace {

// A print file that logs what the print-out writes, for the cases where
// files differ from the host.
class TLogFile : public IKdbPrintFile {
public:
  // Keeps a reference, so the entries stay readable after the print-out has dropped the file.
  explicit TLogFile(std::vector<std::string>& Log) : FLog(Log) {}
  void WriteHead() override { FLog.push_back("head"); }
  void WriteEnd() override { FLog.push_back("end"); }
  void WriteText(std::u16string_view Text, bool FromTable) override {
    // The prefix lets a test see which value of FromTable came through.
    FLog.push_back((FromTable ? "table " : "text ") + WideToUtf8(Text));
  }
  void WriteLineEnd() override { FLog.push_back("line end"); }
  void WriteBold(bool On) override { FLog.push_back(On ? "bold on" : "bold off"); }
  void WriteItalic(bool On) override { FLog.push_back(On ? "italic on" : "italic off"); }
  void WriteStyle(const TKdbPrintStyle& Style) override { FLog.push_back("style " + WideToUtf8(Style.Name)); }
  void WriteCell(std::u16string_view, int32_t, uint8_t, char16_t, bool) override { FLog.push_back("cell"); }
  void WriteFormFeed() override { FLog.push_back("form feed"); }

private:
  std::vector<std::string>& FLog;
};

// A print-out on a page of Width by Height device units, unit 0 (one unit
// a character of 10 by 20), printing to the recording renderer.
class PrintOutTest : public ::testing::Test {
protected:
  void SetUp() override { Lay(200, 200); }
  // The creator is static and the one set by UseLogFile captures this fixture, so it must not stay
  // set for the tests that follow.
  void TearDown() override { TKdbPrintOut::SetFileCreator(nullptr); }

  void Lay(int32_t Width, int32_t Height, int16_t Footer = 0) {
    WritePageSetting(FOut.PageSettings(), TKdbPageField::PageWidth, Width);
    WritePageSetting(FOut.PageSettings(), TKdbPageField::PageHeight, Height);
    FOut.Layout(Footer);
    // Printing is begun once; a second Lay in the same test would otherwise nest another run.
    if (FOut.OutputDepth() == 0) FOut.BeginPrinting();
    // Drops the calls made while laying out, so expectations start with the test's own output.
    FRenderer.Clear();
  }
  // Output to a logging file instead of the host.
  void UseLogFile() {
    TKdbPrintOut::SetFileCreator([this](uint8_t, const std::u16string&) { return std::make_unique<TLogFile>(FFileLog); });
    ASSERT_EQ(FOut.OpenOutput(0, u"out.txt"), 0);
    // Whatever opening the file logged is dropped, so the log starts with the output under test.
    FFileLog.clear();
  }

  // Declared before FOut, so that it exists when the print-out is built and outlives it.
  TRecordingRenderer FRenderer;
  TKdbPrintOut FOut{0};
  std::vector<std::string> FFileLog;
};

using Strings = std::vector<std::string>;

// The settings block as program files hold it: page height 0x11223344,
// page width 0x01020304, margins 1, 2, 3, 4 (left, top, right, bottom),
// half line height 0x0506, character width 0x0708, unit 10.
TEST(PageSettings, FieldsSitAtFixedOffsets) {
  TKdbPageSettings fixture{};
  // Low byte first: the height 0x11223344 is held as 44 33 22 11. Page height and width take four
  // bytes, the seven other fields two, which makes 22 bytes.
  const uint8_t head[] = {0x44, 0x33, 0x22, 0x11, 0x04, 0x03, 0x02, 0x01, 1, 0, 2, 0, 3, 0,
                          4,    0,    0x06, 0x05, 0x08, 0x07, 10,   0};
  std::copy(std::begin(head), std::end(head), fixture.begin());

  TKdbPageSettings written{};
  const struct {
    TKdbPageField Field;
    int32_t Value;
  } fields[] = {{TKdbPageField::PageHeight, 0x11223344}, {TKdbPageField::PageWidth, 0x01020304},
                {TKdbPageField::LeftMargin, 1},           {TKdbPageField::TopMargin, 2},
                {TKdbPageField::RightMargin, 3},          {TKdbPageField::BottomMargin, 4},
                {TKdbPageField::HalfLineHeight, 0x0506},  {TKdbPageField::CharWidth, 0x0708},
                {TKdbPageField::Unit, 10}};
  for (const auto& f : fields) {
    // One block is written and the other is read, so a wrong offset shared by reader and writer
    // cannot cancel out.
    WritePageSetting(written, f.Field, f.Value);
    EXPECT_EQ(ReadPageSetting(fixture, f.Field), f.Value) << static_cast<int>(f.Field);
  }
  // Comparing the whole block also shows that writing touched no byte outside the fields.
  EXPECT_EQ(written, fixture);
  // A 16-bit field reads back signed.
  WritePageSetting(written, TKdbPageField::LeftMargin, -5);
  // Stored as 0xFFFB, which must come back as -5 and not as 65531.
  EXPECT_EQ(ReadPageSetting(written, TKdbPageField::LeftMargin), -5);
}

// The report settings as program files hold them: report 1, GC 2, GP 3,
// HE 4, line open 5, page started 6, group variable 0x0708, footer height
// 0x090A, repeat counter 11, count 12, PS 13, HF 14, FL 15, FF 16, DE off 17.
TEST(ReportSettings, FieldsSitAtFixedOffsets) {
  TKdbReportBlock fixture;
  // Fifteen fields in 17 bytes: the group variable and the footer height take two bytes, low byte
  // first, the others one.
  const uint8_t head[] = {1, 2, 3, 4, 5, 6, 0x08, 0x07, 0x0A, 0x09, 11, 12, 13, 14, 15, 16, 17};
  std::copy(std::begin(head), std::end(head), fixture.Settings.begin());

  TKdbReportBlock written;
  const struct {
    TKdbReportField Field;
    int32_t Value;
  } fields[] = {{TKdbReportField::Report, 1},          {TKdbReportField::GroupControl, 2},
                {TKdbReportField::GroupHeaderFirst, 3}, {TKdbReportField::PageStartPending, 4},
                {TKdbReportField::LineOpen, 5},         {TKdbReportField::PageStarted, 6},
                {TKdbReportField::GroupVariable, 0x0708}, {TKdbReportField::FooterHeight, 0x090A},
                {TKdbReportField::RepeatCounter, 11},   {TKdbReportField::RepeatCount, 12},
                {TKdbReportField::PageSums, 13},        {TKdbReportField::HeaderEachPage, 14},
                {TKdbReportField::FooterAtPageEnd, 15}, {TKdbReportField::FormFeed, 16},
                {TKdbReportField::NoDE, 17}};
  for (const auto& f : fields) {
    WriteReportSetting(written, f.Field, f.Value);
    EXPECT_EQ(ReadReportSetting(fixture, f.Field), f.Value) << static_cast<int>(f.Field);
  }
  EXPECT_EQ(written.Settings, fixture.Settings);

  // A reset leaves GC, line open, HF and FL on and forgets the group value.
  KdbVarSetInt(written.Value, false, 5);
  ResetReportBlock(written);
  std::array<uint8_t, KdbReportSettingsSize> reset{};
  // Offsets 1, 4, 13 and 14 are GroupControl, LineOpen, HeaderEachPage and FooterAtPageEnd, which
  // held 2, 5, 14 and 15 before the reset.
  reset[1] = reset[4] = reset[13] = reset[14] = 1;
  EXPECT_EQ(written.Settings, reset);
  EXPECT_EQ(written.Value.VType, KdbVtEmpty);
}

TEST_F(PrintOutTest, UnitsConvertMarginsToDeviceUnits) {
  // Unit 0: five character widths and two line heights.
  FOut.SetMargin(TKdbPageField::LeftMargin, 5, false);
  FOut.SetMargin(TKdbPageField::TopMargin, 2, false);
  // 5 times the character width of 10; the top margin is 2 times the line height of 20.
  EXPECT_EQ(FOut.Geometry().LeftMargin, 50);
  EXPECT_EQ(FOut.Geometry().TopMargin, 40);
  EXPECT_EQ(FOut.Geometry().Y, 40);  // the top margin moves y along

  // Unit 10 (a millimetre) at 300 dots per inch.
  FOut.SetUnit(10, false);
  FOut.SetMargin(TKdbPageField::LeftMargin, 100, false);
  // 100 / 25.4 * 300 = 1181.1, held as 1181.
  EXPECT_EQ(FOut.Geometry().LeftMargin, 1181);
  EXPECT_EQ(FOut.ToDeviceY(100), 1181);
  // 1181 * 25.4 / 300 = 99.99, so going there and back can lose a unit.
  EXPECT_EQ(FOut.FromDeviceX(1181), 99);  // truncated back

  // Store only: the settings change, the page does not.
  FOut.SetMargin(TKdbPageField::RightMargin, 7, true);
  EXPECT_EQ(ReadPageSetting(FOut.PageSettings(), TKdbPageField::RightMargin), 7);
  EXPECT_EQ(FOut.Geometry().RightMargin, 0);
}

TEST_F(PrintOutTest, DevicePositionsStopAtSixteenBitBounds) {
  FOut.SetUnit(10, false);
  // 3000 mm would be 35433 dots, beyond the 16-bit range, so the position stops at 32767. The two
  // INT64 ends show that extreme values are clamped as well and do not wrap round.
  const struct {
    int64_t Units;
    int16_t Device;
  } cases[] = {{100, 1181}, {-100, -1181}, {3000, 32767}, {-3000, -32768},
               {INT64_MAX, 32767}, {INT64_MIN, -32768}};
  for (const auto& c : cases) {
    EXPECT_EQ(FOut.ToDeviceX(c.Units), c.Device) << c.Units;
    EXPECT_EQ(FOut.ToDeviceY(c.Units), c.Device) << c.Units;
  }
  // The language's position in units.
  EXPECT_EQ(FOut.GotoXY(254, -254), 1);
  // 254 mm are exactly ten inches, or 3000 dots, so the way back loses nothing to truncation.
  EXPECT_EQ(FOut.Geometry().X, 3000);
  EXPECT_EQ(FOut.Geometry().Y, -3000);
  EXPECT_EQ(FOut.WhereX(), 254);
  EXPECT_EQ(FOut.WhereY(), -254);
}

TEST_F(PrintOutTest, MeasuredSizeOfZeroCountsAsOne) {
  // Set before Lay, whose layout measures the font again.
  FRenderer.CharWidth = 0;
  FRenderer.CharHeight = 0;
  Lay(200, 200);
  // The margin of a file line is divided by this width, so a 0 must not get through.
  EXPECT_EQ(FOut.CharWidth(), 1);
  EXPECT_EQ(FOut.LineHeight(), 1);
  // The left margin of a file line is left margin / character width
  // blanks.
  UseLogFile();
  FOut.SetMargin(TKdbPageField::LeftMargin, 4, false);
  FOut.PrintText(u"x");
  // Margin 4 at width 1 gives 4 blanks, which follow the log's own "text " prefix. They are
  // written apart from the text, when the line begins.
  EXPECT_EQ(FFileLog, (Strings{"text     ", "text x"}));
}

TEST_F(PrintOutTest, PageTooSmallForTwoLinesOrCharactersStopsWith79) {
  const struct {
    int32_t Width, Height;
    int16_t Footer;
    int32_t Result;
  } cases[] = {{20, 40, 0, 0}, {19, 40, 0, KdbErrorPageTooSmall}, {20, 39, 0, KdbErrorPageTooSmall},
               {200, 60, 21, KdbErrorPageTooSmall}, {200, 60, 20, 0}};
  // Two characters need a width of 20 and two lines a height of 40, with the footer taken off: 60
  // - 20 leaves 40 and passes, 60 - 21 leaves 39 and fails.
  for (const auto& c : cases) {
    Lay(c.Width, c.Height, c.Footer);
    EXPECT_EQ(FOut.CheckPageFit(), c.Result) << c.Width << " x " << c.Height << " footer " << c.Footer;
  }
}

TEST_F(PrintOutTest, ColumnsAndThePageFoot) {
  Lay(200, 200, 40);
  FOut.SetMargin(TKdbPageField::LeftMargin, 2, false);
  FOut.SetMargin(TKdbPageField::TopMargin, 1, false);
  // An x other than 0, to show that NextColumn puts it back to the line start.
  FOut.Geometry().X = 70;
  FOut.NextColumn(3);  // (200 - 20) / 3
  EXPECT_EQ(FOut.Geometry().ColumnOffset, 60);
  EXPECT_EQ(FOut.Geometry().X, 0);
  EXPECT_EQ(FOut.Geometry().Y, 20);
  FOut.PrintText(u"a");
  // Left margin 20 plus column offset 60 puts the text at 80. The offset is added when the text
  // goes to the host and is not part of Geometry().X.
  EXPECT_EQ(FRenderer.CallsOf("TextOut"), (Strings{"TextOut 80 20 \"a\""}));
  FOut.ResetColumnOffset();
  EXPECT_EQ(FOut.Geometry().ColumnOffset, 0);

  FOut.GotoLine(6);  // y 140: a line ends at 160, the foot begins there
  EXPECT_FALSE(FOut.PageBreakNeeded(1));
  // Two lines from y 140 would end at 180, inside the foot.
  EXPECT_TRUE(FOut.PageBreakNeeded(2));
  FOut.EndPageArea();
  EXPECT_EQ(FOut.Geometry().Y, 160);
  EXPECT_FALSE(FOut.PageBreakNeeded(5));  // a full page breaks no more
  FOut.ClearPageFull();
  // With the mark gone, a line from y 160 would end at 180, below the start of the foot.
  EXPECT_TRUE(FOut.PageBreakNeeded(1));
}

TEST_F(PrintOutTest, PrintTextActsOnControlCharacters) {
  FOut.DefineFont(u"t=Arial,16,b");
  // The literal is split after a hex escape because the compiler would otherwise read the "fe" of
  // "fett" as further hex digits. The style code is followed by the count 1 and the name t, and
  // the text goes on with the exclamation mark.
  std::u16string text = u"a^b\x06" u"fett\x07\x0B" u"kursiv\x0C\x1A\x01t!";
  FOut.PrintText(text);
  // Each x is the sum of the widths before it: "a b" takes 30, "fett" 40 more and "kursiv" 60
  // more, which gives 30, 70 and 130. The style name takes no room.
  EXPECT_EQ(FRenderer.Output(), (Strings{"TextOut 0 0 \"a b\"", "SetBold 1", "TextOut 30 0 \"fett\"", "SetBold 0",
                                         "SetItalic 1", "TextOut 70 0 \"kursiv\"", "SetItalic 0",
                                         "SetFont \"Arial\" 16 0 1 0", "TextOut 130 0 \"!\""}));
  EXPECT_EQ(FOut.CurrentStyle(), u"t");
  // Nothing is output while no run prints.
  FRenderer.Clear();
  FOut.EndPrinting();
  // With the output depth back at 0, PrintText returns before it reads the control character, so
  // bold is not switched on either.
  FOut.PrintText(u"x\x06");
  EXPECT_TRUE(FRenderer.Output().empty());
}

TEST_F(PrintOutTest, HostTextIsShortenedToTheRightMargin) {
  FOut.SetMargin(TKdbPageField::RightMargin, 15, false);  // 50 device units left
  FOut.PrintText(u"abcdefgh");
  // Eight characters need 80. The last three are taken off one by one and are not carried to a
  // next line; that is the work of PrintWrapped.
  EXPECT_EQ(FRenderer.Output(), (Strings{"TextOut 0 0 \"abcde\""}));
  EXPECT_EQ(FOut.Geometry().X, 50);
}

TEST_F(PrintOutTest, WordWrapping) {
  // A page of ten characters; each case starts on a fresh line, some
  // behind text already printed.
  const struct {
    std::u16string Before;
    std::u16string Text;
    Strings Lines;  // TextOut calls
  } cases[] = {
      {u"", u"aaa bbb ccc", {"TextOut 0 0 \"aaa bbb\"", "TextOut 0 20 \"ccc\""}},
      {u"", u"abcd", {"TextOut 0 0 \"abcd\""}},
      {u"hello", u"abcdefgh", {"TextOut 0 0 \"hello\"", "TextOut 0 20 \"abcdefgh\""}},
      {u"hello", u" ab cdefgh", {"TextOut 0 0 \"hello\"", "TextOut 50 0 \" ab\"", "TextOut 0 20 \"cdefgh\""}},
      {u"", u"abc-defghijklm", {"TextOut 0 0 \"abc-\"", "TextOut 0 20 \"defghijklm\""}},
      {u"", u"abcdefghijklmno", {"TextOut 0 0 \"abcdefghij\"", "TextOut 0 20 \"klmno\""}},
      {u"", u"ab\r\ncd\nef", {"TextOut 0 0 \"ab\"", "TextOut 0 20 \"cd\"", "TextOut 0 40 \"ef\""}},
  };
  // Behind "hello" 50 device units are left. A text without a blank moves whole to the next line,
  // while " ab cdefgh" breaks at index 3, the last blank that fits. On a fresh line a dash stays
  // with the text before it, a word of 15 characters is cut after the tenth, and a carriage return
  // with line feed makes one break.
  for (const auto& c : cases) {
    // Lays the page anew, which brings x and y back to the start for the next case.
    Lay(100, 2000);
    if (!c.Before.empty()) FOut.PrintText(c.Before);
    EXPECT_EQ(FOut.PrintWrapped(c.Text, false, 0), 0);
    EXPECT_EQ(FRenderer.CallsOf("TextOut"), c.Lines) << WideToUtf8(c.Text);
  }
}

TEST_F(PrintOutTest, WrappingAtTheMarginPlacesAtLeastOneCharacter) {
  Lay(100, 2000);
  // Half a character of room at the left margin: one character a line.
  FOut.Geometry().LeftMargin = 95;
  // 100 - 95 leaves 5 while a character needs 10, so index 0 already overflows. Nothing is printed
  // on the line yet, so moving the text whole does not apply.
  TKdbWrapCut cut = FOut.FindWrapCut(u"abc", FOut.AvailableWidth(), true);
  // Zero characters here would never end the run below.
  ASSERT_EQ(cut.Length, 1u);
  ASSERT_FALSE(cut.MoveWhole);
  EXPECT_EQ(FOut.PrintWrapped(u"abc", false, 95), 0);
  // OutputPiece in turn keeps the single character at the left margin, though it ends at 105 on a
  // page of 100.
  EXPECT_EQ(FRenderer.CallsOf("TextOut"),
            (Strings{"TextOut 95 0 \"a\"", "TextOut 95 20 \"b\"", "TextOut 95 40 \"c\""}));
}

// Random texts on random lines: wrapping always ends, keeps every
// character but the blanks and line ends it breaks at, and prints within
// the right margin (one character may stand beyond it at the left margin).
TEST_F(PrintOutTest, WrappingLosesNothingAndAlwaysEnds) {
  // A fixed seed repeats the same texts on every run, and the failure messages name it with the
  // round.
  const uint32_t seed = 20261213;
  std::mt19937 random(seed);
  const char16_t alphabet[] = u"ab -\n\r";
  for (int round = 0; round < 300; ++round) {
    int32_t width = 10 * static_cast<int32_t>(1 + random() % 10);
    // Tall enough for the at most 39 characters of a text to take a line apiece without reaching
    // the page end.
    Lay(width, 30000);
    // From 0 up to the whole page width; at the full width no room is left, which forces one
    // character a line.
    FOut.Geometry().LeftMargin = static_cast<int16_t>(10 * (random() % (width / 10 + 1)));
    std::u16string before(random() % 4, u'x');
    std::u16string text;
    // The remainder of 6 leaves out the closing zero of the literal.
    for (size_t n = random() % 40; n > 0; --n) text.push_back(alphabet[random() % 6]);
    if (!before.empty()) FOut.PrintText(before);
    // The x characters printed before are not part of the text compared below.
    FRenderer.Clear();
    ASSERT_EQ(FOut.PrintWrapped(text, false, 0), 0);

    std::u16string printed;
    for (const std::string& call : FRenderer.CallsOf("TextOut")) {
      size_t quote = call.find('"');
      // Skips the eight characters of "TextOut "; stoi stops at the blank after the x position.
      int32_t x = std::stoi(call.substr(8));
      std::u16string piece = Utf8ToWide(call.substr(quote + 1, call.size() - quote - 2));
      // Exempts a single character at the margin, which OutputPiece prints even when it does not
      // fit.
      if (x > FOut.Geometry().LeftMargin || piece.size() > 1) {
        EXPECT_LE(x + 10 * static_cast<int32_t>(piece.size()), width) << "seed " << seed << " round " << round;
      }
      printed += piece;
    }
    std::u16string kept;
    // Blanks are left out on both sides of the comparison, because one at a break is swallowed
    // while others are printed.
    for (char16_t ch : text)
      if (ch != u' ' && ch != u'\n' && ch != u'\r') kept.push_back(ch);
    std::u16string printedKept;
    for (char16_t ch : printed)
      if (ch != u' ') printedKept.push_back(ch);
    EXPECT_EQ(WideToUtf8(printedKept), WideToUtf8(kept)) << "seed " << seed << " round " << round;
  }
}

TEST_F(PrintOutTest, UndefinedStyleKeepsTheFontButBecomesCurrent) {
  FOut.ResetFonts();
  FOut.SelectStyle(u"nirgends", true);
  EXPECT_TRUE(FRenderer.Output().empty());
  EXPECT_EQ(FOut.CurrentStyle(), u"nirgends");
  EXPECT_EQ(FOut.FontMeasure(), KdbDefaultFontMeasure);

  // SelectStyle measures again after SetFont and so picks up these sizes.
  FRenderer.CharWidth = 12;
  FRenderer.CharHeight = 24;
  FOut.SelectStyle(u"H1", true);  // found ignoring case
  // Calls lists the measuring call too, which Output leaves out in the tests above.
  EXPECT_EQ(FRenderer.Calls(), (Strings{"SetFont \"Times New Roman\" 24 0 1 0", "GetTextExtent \"A\""}));
  EXPECT_EQ(FOut.CharWidth(), 12);
  EXPECT_EQ(FOut.LineHeight(), 24);
  EXPECT_EQ(FOut.CurrentStyle(), u"H1");
  EXPECT_EQ(FOut.FontMeasure(), 137);  // 24 * 5.7 = 136.8
  FOut.DefineFont(u"z=Arial,14,i");
  FOut.SelectStyle(u"z", false);  // not applied, yet current
  // 14 * 5.7 = 79.8, rounded to 80. The measure follows the style even when the font is not
  // applied; the one SetFont counted below is from H1.
  EXPECT_EQ(FOut.FontMeasure(), 80);
  EXPECT_EQ(FRenderer.CallsOf("SetFont").size(), 1u);
}

TEST_F(PrintOutTest, DefineFontReadsNameFaceSizeAndEmphasis) {
  const struct {
    std::u16string Definition;
    int32_t Result;
    std::u16string Name, Face;
    int16_t Size;
    bool Bold, Italic, Underline;
  } cases[] = {
      {u"t = Face, 14, bi", 0, u"t", u"Face", 14, true, true, false},
      {u"t = Face, b", 0, u"t", u"Face", 12, true, false, false},
      {u"t = Face, 14", 0, u"t", u"Face", 12, false, false, false},
      {u"  u=  Big Face  ,9,fku", 0, u"u", u"Big Face", 9, true, true, true},
      {u"v=Face", 0, u"v", u"Face", 12, false, false, false},
      {u"w=Face,x,n", 0, u"w", u"Face", 12, false, false, false},
      {u"kein Gleichheitszeichen", 2, u"", u"", 0, false, false, false},
  };
  // With one comma the text after it is the emphasis, so "t = Face, 14" keeps size 12 and has no
  // letter that sets a flag. In "fku" the f sets bold, the k italic and the u underline. The size
  // "x" is no number and gives 12.
  for (const auto& c : cases) {
    // A new print-out per definition, so that the table holds at most the one entry looked at.
    TKdbPrintOut out(0);
    EXPECT_EQ(out.DefineFont(c.Definition), c.Result) << WideToUtf8(c.Definition);
    if (c.Result != 0) {
      EXPECT_TRUE(out.Styles().empty());
      continue;
    }
    ASSERT_EQ(out.Styles().size(), 1u);
    const TKdbPrintStyle& s = out.Styles()[0];
    EXPECT_EQ(s.Name, c.Name);
    EXPECT_EQ(s.FontName, c.Face);
    EXPECT_EQ(s.FontSize, c.Size);
    EXPECT_EQ(s.Bold, c.Bold) << WideToUtf8(c.Definition);
    EXPECT_EQ(s.Italic, c.Italic) << WideToUtf8(c.Definition);
    EXPECT_EQ(s.Underline, c.Underline) << WideToUtf8(c.Definition);
  }
}

TEST_F(PrintOutTest, FontTableHoldsFiftyAndReplacesByName) {
  FOut.ResetFonts();
  ASSERT_EQ(FOut.Styles().size(), 6u);
  const struct {
    const char16_t* Name;
    const char16_t* Face;
    int16_t Size;
    bool Bold;
  } defaults[] = {{u"h1", u"Times New Roman", 24, true}, {u"h2", u"Arial", 16, true},
                  {u"n1", u"Times New Roman", 12, false}, {u"n2", u"Arial", 12, false},
                  {u"f1", u"Courier New", 12, false},     {u"f2", u"FixedSys", 9, true}};
  // The order counts: n1 stands at index 2, where the replacement below must turn up again.
  for (size_t i = 0; i < 6; ++i) {
    const TKdbPrintStyle& s = FOut.Styles()[i];
    EXPECT_EQ(s.Name, defaults[i].Name);
    EXPECT_EQ(s.FontName, defaults[i].Face);
    EXPECT_EQ(s.FontSize, defaults[i].Size);
    EXPECT_EQ(s.Bold, defaults[i].Bold);
    EXPECT_FALSE(s.Italic || s.Underline);
  }
  EXPECT_EQ(FOut.DefineFont(u"n1=Arial,10,i"), 0);  // replaced in place
  EXPECT_EQ(FOut.Styles().size(), 6u);
  EXPECT_EQ(FOut.Styles()[2].FontName, u"Arial");
  EXPECT_EQ(FOut.DefineFont(u"N1=Arial,10,i"), 0);  // names compare exactly here
  // DefineFont takes N1 for a new name, while FindStyle ignores case and returns the first match,
  // which is n1.
  EXPECT_EQ(FOut.Styles().size(), 7u);
  // Seven entries are there already; the names from s7 on fill the table to its limit.
  for (int i = 7; i < KdbMaxPrintStyles; ++i)
    EXPECT_EQ(FOut.DefineFont(u"s" + AnsiToWide(std::to_string(i)) + u"=Arial"), 0);
  // A new name in a full table gives 1 and is not added.
  EXPECT_EQ(FOut.DefineFont(u"voll=Arial"), 1);
  EXPECT_EQ(FOut.DefineFont(u"h1=Arial,30"), 0);  // a known name still replaces
  EXPECT_EQ(FOut.Styles().size(), static_cast<size_t>(KdbMaxPrintStyles));
  FOut.ResetFonts();
  EXPECT_EQ(FOut.Styles().size(), 6u);
  EXPECT_EQ(FOut.FindStyle(u"voll"), nullptr);
}

TEST_F(PrintOutTest, LineThatDoesNotFitCallsThePageBreakHandlerOnce) {
  Lay(200, 100);  // five lines
  // A continuation left over from before, to see that it is back after the page break.
  TKdbPrintJob* slot = FOut.ContinuationSlot(3);
  ASSERT_TRUE(slot);
  slot->InUse = true;
  slot->Text = u"Rest";
  int calls = 0;
  FOut.SetPageBreakHandler([&] {
    ++calls;
    EXPECT_FALSE(FOut.HasPendingSlots());  // saved and cleared around it
    FOut.GotoLine(0);
  });
  std::vector<std::string> heads;
  FOut.Run().NestedFormat = "list";
  // With a list running, its head is printed again after the page break, at the list margin of 30,
  // before the left margin goes back to 10.
  FOut.Run().ListRunning = true;
  FOut.Run().ListMargin = 30;
  FOut.SetListHeadPrinter([&](const std::string& Format) {
    heads.push_back(Format + " at " + std::to_string(FOut.Geometry().LeftMargin));
    return 0;
  });
  FOut.Geometry().LeftMargin = 10;
  // Four breaks bring y to 80, where the fifth line still ends at 100, the page end.
  for (int line = 0; line < 4; ++line) EXPECT_EQ(FOut.LineBreak(false, 20), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(FOut.LineBreak(false, 20), 0);  // y 100: a further line would end below the page
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(heads, (Strings{"list at 30"}));
  EXPECT_EQ(FOut.Geometry().LeftMargin, 10);
  // The handler put y back to the top, and the break adds no line of its own after that.
  EXPECT_EQ(FOut.Geometry().Y, 0);
  EXPECT_EQ(FOut.ContinuationSlot(3)->Text, u"Rest");
  // The break that changed the page counts as a line too.
  EXPECT_EQ(FOut.Run().LineCounter, 5);
}

TEST_F(PrintOutTest, FinalBreakOfAListFormatWithoutRunningListMakesNoLine) {
  Lay(200, 100);
  FOut.GotoLine(5);  // the page must break
  FOut.Run().NestedFormat = "list";
  int calls = 0;
  FOut.SetPageBreakHandler([&] { ++calls; });
  // The list format is named but no list is running, so the final break returns without moving y.
  EXPECT_EQ(FOut.LineBreak(true, 0), 0);
  EXPECT_EQ(FOut.Geometry().Y, 100);
  EXPECT_EQ(calls, 0);
  // Without a list format the final line is made, and no page is broken.
  FOut.Run().NestedFormat.clear();
  // Moves y from 100 to 120, past the page height of 100, without calling the handler because the
  // break is the final one.
  EXPECT_EQ(FOut.LineBreak(true, 0), 0);
  EXPECT_EQ(FOut.Geometry().Y, 120);
  EXPECT_EQ(calls, 0);
}

TEST_F(PrintOutTest, RulesAndColumnRules) {
  Lay(200, 2000);
  FOut.GotoLine(2);  // y 40; W 10, half line 10
  FOut.DrawRule(-1);
  // y 40 plus a quarter line of 5 gives 45. x is 0, so the rule starts half a character in, at 5,
  // and without a last column it ends half a character beyond the page width, at 205.
  EXPECT_EQ(FRenderer.Output(), (Strings{"MoveTo 5 45", "LineTo 205 45"}));
  EXPECT_EQ(FOut.Geometry().Y, 50);  // a new rule moves half a line down

  FRenderer.Clear();
  FOut.GotoLine(4);  // y 80
  FOut.Geometry().X = 30;
  // A column stands in the middle of a character: x 30 gives 35, and x moves on by 10 with each
  // call.
  for (int i = 0; i < 3; ++i) FOut.AddColumnPosition();
  EXPECT_EQ(FOut.Geometry().X, 60);
  FOut.GotoLine(6);
  FOut.DrawColumnRules();  // no rule since: down to the current y
  EXPECT_EQ(FRenderer.Output(), (Strings{"MoveTo 35 80", "LineTo 35 120", "MoveTo 45 80", "LineTo 45 120",
                                         "MoveTo 55 80", "LineTo 55 120"}));
  FRenderer.Clear();
  FOut.DrawColumnRules();
  EXPECT_TRUE(FRenderer.Output().empty());  // forgotten

  // Below -32766: nothing drawn, yet the ruled row opens.
  FOut.GotoLine(8);  // y 160
  FOut.DrawRule(-40000);
  EXPECT_TRUE(FRenderer.Output().empty());
  EXPECT_EQ(FOut.Geometry().Y, 170);
  // y 170 is less than half a line, 10, away from the rule at 165, so the column starts at the
  // rule and not at y.
  FOut.AddColumnPosition();  // starts at the rule's y 165
  // Moves y away, to show that the column rule ends 2 below the last rule, at 165 + 2, and not at
  // y.
  FOut.Geometry().Y = 200;
  FOut.DrawColumnRules();
  EXPECT_EQ(FRenderer.Output(), (Strings{"MoveTo 5 165", "LineTo 5 167"}));
}

TEST_F(PrintOutTest, RulesRunToColumnsAndUnits) {
  Lay(200, 2000);
  FOut.GotoLine(1);
  FOut.Geometry().X = 50;
  FOut.AddColumnPosition();  // column 55
  FOut.Geometry().X = 115;
  FOut.AddColumnPosition();  // column 120
  FOut.Geometry().X = 0;
  FRenderer.Clear();
  // Starts at 5 and ends at 55, the nearest column to the right. x then goes half a character
  // beyond it, to 60.
  FOut.DrawRule(0);  // from the margin to the first column, a quarter line down
  EXPECT_EQ(FRenderer.Output(), (Strings{"MoveTo 5 25", "LineTo 55 25"}));
  EXPECT_EQ(FOut.Geometry().X, 60);
  EXPECT_EQ(FOut.Geometry().Y, 30);
  FRenderer.Clear();
  // The same row: x 60 snaps to 55, 6 units on is 115, snapped to 120.
  FOut.DrawRule(6);
  EXPECT_EQ(FRenderer.Output(), (Strings{"MoveTo 55 25", "LineTo 120 25"}));
  EXPECT_EQ(FOut.Geometry().Y, 30);
  FRenderer.Clear();
  // With -2 the current x, 60, is kept as the last column. A later rule with a negative length
  // would end half a character before it, at 55.
  FOut.DrawRule(-2);
  EXPECT_EQ(FOut.LastColumn(), 60);
}

TEST_F(PrintOutTest, NothingIsDrawnIntoFiles) {
  UseLogFile();
  // Geometry and columns are still kept for a file; just the calls to the host are left out.
  FOut.DrawRule(-1);
  FOut.AddColumnPosition();
  FOut.DrawColumnRules();
  EXPECT_TRUE(FRenderer.Output().empty());
  EXPECT_TRUE(FFileLog.empty());
}

TEST_F(PrintOutTest, TwentyContinuationSlotsEachKeepingTheWholeRest) {
  EXPECT_EQ(FOut.ContinuationSlot(0), nullptr);
  // Slots are numbered from 1 to 20, and a number outside gives null.
  EXPECT_EQ(FOut.ContinuationSlot(21), nullptr);
  ASSERT_NE(FOut.ContinuationSlot(20), nullptr);
  EXPECT_FALSE(FOut.HasPendingSlots());
  // Far longer than a line of 20 characters, to show that the slot does not shorten it.
  std::u16string rest(1000, u'x');
  FOut.ContinuationSlot(20)->InUse = true;
  FOut.ContinuationSlot(20)->Text = rest;
  EXPECT_TRUE(FOut.HasPendingSlots());
  EXPECT_EQ(FOut.ContinuationSlot(20)->Text.size(), 1000u);
  FOut.ClearSlots();
  EXPECT_FALSE(FOut.HasPendingSlots());
}

TEST_F(PrintOutTest, EmphasisIsSavedIntoASlotAndBack) {
  FOut.SetBold(true);
  FOut.SetUnderline(true);
  TKdbPrintJob slot;
  FRenderer.Clear();
  FOut.SaveEmphasis(slot);
  EXPECT_TRUE(slot.Bold && slot.Underline && !slot.Italic);
  EXPECT_FALSE(FOut.Bold() || FOut.Underline());
  FOut.RestoreEmphasis(slot);
  EXPECT_TRUE(FOut.Bold() && FOut.Underline());
  // Saving and restoring treat underline as a plain flag, and italic did not change, so bold alone
  // shows up.
  EXPECT_EQ(FRenderer.Output(), (Strings{"SetBold 0", "SetBold 1"}));
}

TEST_F(PrintOutTest, FilesGetTextMarginsAndMarkup) {
  UseLogFile();
  FOut.SetMargin(TKdbPageField::LeftMargin, 2, false);
  FOut.DefineFont(u"t=Arial,16,b");
  // Code 1 is no control character for PrintText, so it stays in the piece until the file branch
  // of OutputPiece drops it. The second style, T, equals the current t but for case and is not
  // written again.
  FOut.PrintText(u"a^\x01" u"b\x06" u"c\x1A\x01t\x1A\x01T");
  FOut.OutputPiece(u"<x>", true);
  FOut.NewLine();
  EXPECT_EQ(FFileLog, (Strings{"text   ", "text a b", "bold on", "text c", "style t", "table <x>", "line end"}));
  EXPECT_TRUE(FRenderer.Output().empty());
  FOut.CloseOutput();
  EXPECT_EQ(FFileLog.back(), "end");
  EXPECT_FALSE(FOut.FileOutput());
}

TEST_F(PrintOutTest, PushAndPopKeepTheLayoutOfAnOuterRun) {
  FOut.ResetFonts();
  FOut.SetMargin(TKdbPageField::LeftMargin, 3, false);
  FOut.ReportBlock().Settings[0] = 7;
  FOut.PushState();
  // What is changed from here to PopState must be undone: unit, margin, font table and report
  // settings.
  FOut.SetUnit(10, false);
  FOut.SetMargin(TKdbPageField::LeftMargin, 50, false);
  FOut.DefineFont(u"neu=Arial");
  FOut.ReportBlock().Settings[0] = 0;
  FOut.PopState();
  EXPECT_EQ(FOut.Geometry().LeftMargin, 30);
  // One unit is a character of 10 again and no longer a millimetre.
  EXPECT_EQ(FOut.ToDeviceX(1), 10);
  EXPECT_EQ(FOut.Styles().size(), 6u);
  EXPECT_EQ(ReadPageSetting(FOut.PageSettings(), TKdbPageField::LeftMargin), 3);
  EXPECT_EQ(FOut.ReportBlock().Settings[0], 7);
  FOut.PopState();  // an empty stack leaves everything
  EXPECT_EQ(FOut.Geometry().LeftMargin, 30);
}

TEST_F(PrintOutTest, OutputToTheHostAsksBeginDocument) {
  FRenderer.BeginDocumentAnswer = 5;
  // A nonzero answer from the host comes back unchanged as the result, and closing still ends the
  // document.
  EXPECT_EQ(FOut.OpenOutput(0, u""), 5);
  FOut.CloseOutput();
  EXPECT_EQ(FRenderer.Output(), (Strings{"BeginDocument", "EndDocument"}));
}

// Print-outs of real sessions: errors and the language's position routines.
class PrintOutSessionTest : public LanguageSessionTest {
protected:
  TRecordingRenderer FRenderer;
};

TEST_F(PrintOutSessionTest, FileThatCannotBeCreatedRecordsError3) {
  TKdbPrintOut out(FSession->GetSessionNo());
  // A null result is how a creator tells that it could not make the file.
  TKdbPrintOut::SetFileCreator([](uint8_t, const std::u16string&) { return nullptr; });
  EXPECT_EQ(out.OpenOutput(0, u"/kein/ordner/aus.txt"), -KdbErrorWriteFile);
  // Reset within the test, since the creator is static and would otherwise reach into later tests.
  TKdbPrintOut::SetFileCreator(nullptr);
  EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorWriteFile);
  EXPECT_EQ(FSession->Services().ErrorArg(), "/kein/ordner/aus.txt");
  EXPECT_FALSE(out.FileOutput());
}

TEST_F(PrintOutSessionTest, PositionRoutinesAnswerForTheirOwnSession) {
  TKdbLocalSession* other = OpenFolderDatabase("zwei");
  ASSERT_TRUE(other);
  // HostHooks is reached through the concrete solver class, so the pointer is cast and checked
  // first.
  auto* otherSolver = dynamic_cast<TKdbCoreSolver*>(other->GetSolver());
  ASSERT_TRUE(otherSolver);
  {
    TKdbPrintOut mine(FSession->GetSessionNo());
    // With hooks shared between sessions the print-out built last would answer, and the GotoXY
    // below would move the wrong page.
    TKdbPrintOut theirs(other->GetSessionNo());  // made last
    for (TKdbPrintOut* out : {&mine, &theirs}) {
      WritePageSetting(out->PageSettings(), TKdbPageField::PageWidth, 1000);
      WritePageSetting(out->PageSettings(), TKdbPageField::PageHeight, 1000);
      out->Layout(0);
    }
    // 3 characters of 10 and 4 lines of 20 give x 30 and y 80, while the other print-out stays at
    // 0.
    EXPECT_EQ(RunText("GotoXY(3, 4)"), "I 1");
    EXPECT_EQ(mine.Geometry().X, 30);
    EXPECT_EQ(mine.Geometry().Y, 80);
    EXPECT_EQ(theirs.Geometry().X, 0);
    // 3 * 10 + 4 puts both answers into one number.
    EXPECT_EQ(RunText("WhereX * 10 + WhereY"), "I 34");
    // Moving the other page must not change the answer in the first session.
    theirs.GotoXY(7, 8);
    EXPECT_EQ(otherSolver->HostHooks.WhereX(), 7);
    EXPECT_EQ(RunText("WhereX"), "I 3");
    // Each line ended sets the program's line variable to the next line.
    mine.NewLine();
    mine.NewLine();
    EXPECT_EQ(RunText("Zeile"), "I 3");
  }
  // Gone with their print-outs.
  EXPECT_FALSE(FSolver->HostHooks.WhereX);
  // A hook left in place would call into a destroyed print-out.
  EXPECT_FALSE(otherSolver->HostHooks.GotoXY);

  // A print-out made later for the same session keeps its hooks when the
  // earlier one goes.
  auto first = std::make_unique<TKdbPrintOut>(FSession->GetSessionNo());
  // Built while the first is still alive, so it takes over the session's hooks before the first
  // one goes.
  TKdbPrintOut second(FSession->GetSessionNo());
  first.reset();
  second.GotoXY(5, 0);
  EXPECT_EQ(RunText("WhereX"), "I 5");
}

}  // namespace
