/*
 * Checks how TRpTextLayout breaks and measures text. Widths depend on the fonts installed, so the
 * limits for wrapping are measured with the same layout rather than written as fixed numbers.
 * Lines runs Wrap and hands back plain strings that are easy to compare.
 */
#include "platform/report/ReportLayout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/classlib/CodePages.h"

namespace {

TFont Font(const char* Name = "DejaVu Sans", int32_t Size = 10) {
  TFont font;
  font.Name = Name;
  font.Size = Size;
  return font;
}

std::vector<std::string> Lines(TRpTextLayout& Layout, const std::u16string& Text, double Width) {
  std::vector<std::string> lines;
  for (const TRpTextLine& line : Layout.Wrap(Font(), Text, Width)) {
    // Wrap adds up a line's width from its words, so it is compared here with the width of the
    // whole line measured in one piece.
    EXPECT_NEAR(line.Width, Layout.TextWidth(Font(), line.Text), 0.01) << WideToUtf8(line.Text);
    lines.push_back(WideToUtf8(line.Text));
  }
  return lines;
}

TEST(ReportLayoutTest, WrapsAtBlanksAndLineBreaks) {
  TRpTextLayout layout;
  // The half pixel keeps rounding from pushing a text that just fits over the limit.
  const double twoWords = layout.TextWidth(Font(), u"eins zwei") + 0.5;
  double oneWord = 0;
  // The widest of the three words sets the limit, so each fits alone but no two fit together.
  for (const char16_t* word : {u"eins", u"zwei", u"drei"}) oneWord = std::max(oneWord, layout.TextWidth(Font(), word));
  oneWord += 0.5;
  struct Case {
    std::u16string Text;
    double Width;
    std::vector<std::string> Expected;
  } cases[] = {
      {u"", 100, {""}},
      {u"eins zwei drei", twoWords, {"eins zwei", "drei"}},
      {u"eins   zwei", oneWord, {"eins", "zwei"}},
      {u"  eins", 1000, {"  eins"}},
      {u"eins\r\n\r\nzwei\ndrei\rvier", 1000, {"eins", "", "zwei", "drei", "vier"}},
      {u"eins zwei\r\ndrei", oneWord, {"eins", "zwei", "drei"}},
      {u"eins zwei drei", 0, {"eins zwei drei"}},
      {u"eins zwei\ndrei", -5, {"eins zwei", "drei"}},
      {u"eins ", 1000, {"eins"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(layout, c.Text, c.Width), c.Expected) << WideToUtf8(c.Text) << " in " << c.Width;
  }
}

TEST(ReportLayoutTest, SplitsAWordLongerThanTheLine) {
  TRpTextLayout layout;
  const std::u16string word = u"Donaudampfschifffahrtsgesellschaftskapitän";
  // About five letters fit, so the long word must be cut several times.
  const double width = layout.TextWidth(Font(), u"Donau") + 0.5;
  const std::vector<TRpTextLine> lines = layout.Wrap(Font(), u"ab " + word + u" cd", width);
  ASSERT_GT(lines.size(), 4u);
  // The bars mark where the lines end. They show that "ab" stands alone and are then taken out to
  // check that no letter was lost or doubled.
  std::u16string joined;
  for (const TRpTextLine& line : lines) {
    EXPECT_LE(line.Width, width);
    EXPECT_FALSE(line.Text.empty());
    joined += line.Text + u"|";
  }
  EXPECT_EQ(joined.substr(0, 3), u"ab|");
  std::u16string letters;
  for (char16_t c : joined.substr(3)) {
    if (c != u'|') letters += c;
  }
  // The blank before "cd" survives because "cd" still fits behind the last piece of the word.
  EXPECT_EQ(letters, word + u" cd");
  // Narrower than one letter: still one letter a line, never an endless run.
  EXPECT_EQ(layout.Wrap(Font(), u"abc", 0.5).size(), 3u);
}

TEST(ReportLayoutTest, MetricsScaleWithTheFont) {
  TRpTextLayout layout;
  const TRpFontMetrics ten = layout.Metrics(Font());
  const TRpFontMetrics twenty = layout.Metrics(Font("DejaVu Sans", 20));
  // 10 points are 12.7 report pixels; a line is a little more.
  EXPECT_GT(ten.LineHeight, 12.7);
  EXPECT_LT(ten.LineHeight, 17);
  EXPECT_LT(ten.Ascent, ten.LineHeight);
  EXPECT_NEAR(twenty.LineHeight, 2 * ten.LineHeight, 0.5);
  // Without hinting the widths grow evenly with the size, so twice the points give twice the
  // width.
  EXPECT_NEAR(layout.TextWidth(Font("DejaVu Sans", 20), u"Breite"), 2 * layout.TextWidth(Font(), u"Breite"), 0.5);
  // A face the system lacks still measures through a similar one.
  EXPECT_GT(layout.Metrics(Font("Keine Solche Schrift")).LineHeight, 10);
  EXPECT_GT(layout.TextWidth(Font("Arial"), u"Text"), 5);
}

}  // namespace
