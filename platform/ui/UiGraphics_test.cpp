/*
 * Runs the conversions of UiGraphics.h against a live QApplication and compares them with what Qt
 * itself reports. The colour and palette tests take the application's palette as their reference,
 * so they hold under whatever theme is active. The font tests ask Qt for the face it really found,
 * so the Liberation faces must be installed. The metric source is shared state: the test that
 * replaces it must put the old one back for the tests that follow.
 */
#include "platform/ui/UiGraphics.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

TEST(UiGraphicsTest, ColoursAreBgrSystemColoursFollowThePalette) {
  EXPECT_EQ(ColorToQColor(clRed), QColor(255, 0, 0));
  // Red is the low byte: 0x00123456 gives red 0x56, green 0x34 and blue 0x12, and the next line
  // takes the same value back.
  EXPECT_EQ(ColorToQColor(0x00123456), QColor(0x56, 0x34, 0x12));
  EXPECT_EQ(QColorToColor(QColor(0x56, 0x34, 0x12)), 0x00123456u);
  EXPECT_FALSE(ColorToQColor(clDefault).isValid());
  EXPECT_EQ(ColorToQColor(clNone).alpha(), 0);
  EXPECT_FALSE(ColorToQColor(0xFF0000FF).isValid());  // no such system colour

  struct Case {
    TColor Color;
    QPalette::ColorRole Role;
  };
  const Case cases[] = {
      {clWindow, QPalette::Base},           {clWindowText, QPalette::Text},
      {clBtnFace, QPalette::Button},        {clBtnText, QPalette::ButtonText},
      {clHighlight, QPalette::Highlight},   {clHighlightText, QPalette::HighlightedText},
  };
  // Read at run time, since the actual colours depend on the desktop's theme.
  const QPalette palette = QApplication::palette();
  for (const Case& c : cases) EXPECT_EQ(ColorToQColor(c.Color), palette.color(c.Role)) << std::hex << c.Color;
}

TEST(UiGraphicsTest, WindowsFacesMapToFacesWithTheSameMetricsAndBack) {
  struct Case {
    const char* Windows;
    const char* Installed;
  };
  const Case cases[] = {
      {"Arial", "Liberation Sans"},
      {"Times New Roman", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},
  };
  for (const Case& c : cases) {
    TFont font;
    font.Name = c.Windows;
    font.Size = 12;
    // Italic is left out on purpose, so that the check below shows a style that was not asked for
    // staying off.
    font.Style = {TFontStyle::fsBold, TFontStyle::fsUnderline};
    const QFont qfont = FontToQFont(font);
    EXPECT_EQ(QFontInfo(qfont).family(), QString(c.Installed)) << "installed";
    EXPECT_EQ(qfont.pointSize(), 12);
    EXPECT_TRUE(qfont.bold());
    EXPECT_TRUE(qfont.underline());
    EXPECT_FALSE(qfont.italic());
    // The Windows name must return, not the installed one. The colour returns only because it is
    // passed in.
    EXPECT_EQ(QFontToFont(qfont, clRed), (TFont{c.Windows, 12, font.Style, clRed, 1}));
  }
  // The map finds a name whatever its case.
  EXPECT_EQ(MapFontFace("arial"), "Liberation Sans");
  EXPECT_EQ(MapFontFace("DejaVu Sans"), "DejaVu Sans");
  EXPECT_EQ(UnmapFontFace("DejaVu Sans"), "DejaVu Sans");
}

TEST(UiGraphicsTest, TheFontMetricSourceCanBeReplaced) {
  // Results that depend only on size and length. A default TFont has size 10, so the height is 2 *
  // 10 = 20, and the six characters of "Kunden" give 6 * 7 = 42.
  struct TFixedMetrics : IFontMetricSource {
    int32_t TextHeight(const TFont& Font) override { return Font.Size * 2; }
    int32_t AverageCharWidth(const TFont&) override { return 7; }
    int32_t TextWidth(const TFont&, const std::string& Text) override { return 7 * static_cast<int32_t>(Text.size()); }
  } fixed;
  TFont font;
  const int32_t qtHeight = FontMetrics().TextHeight(font);
  EXPECT_GT(qtHeight, 8);
  EXPECT_GT(FontMetrics().TextWidth(font, "Kunden"), FontMetrics().AverageCharWidth(font));

  IFontMetricSource* previous = SetFontMetricSource(&fixed);
  EXPECT_EQ(FontMetrics().TextHeight(font), 20);
  EXPECT_EQ(FontMetrics().TextWidth(font, "Kunden"), 42);
  // The source is not owned and "fixed" lives on this stack frame, so it must be taken out before
  // the test returns.
  SetFontMetricSource(previous);
  EXPECT_EQ(FontMetrics().TextHeight(font), qtHeight);
}

TEST(UiGraphicsTest, QtsHeightsFollowEachFontAskedInTurn) {
  auto font = [](const char* Name, int32_t Size, bool Bold) {
    TFont f;
    f.Name = Name;
    f.Size = Size;
    if (Bold) f.Style.Include(TFontStyle::fsBold);
    return f;
  };
  // Neighbours repeat, then differ in size, style or face, and the first font comes back later. A
  // height kept from the font asked before would therefore show up as a wrong one.
  const TFont fonts[] = {font("Arial", 10, false), font("Arial", 10, false), font("Arial", 30, false),
                         font("Arial", 30, true),  font("Courier New", 30, true), font("Arial", 10, false),
                         font("Arial", 0, false)};
  for (const TFont& f : fonts)
    EXPECT_EQ(FontMetrics().TextHeight(f), QFontMetrics(FontToQFont(f)).height()) << f.Name << " " << f.Size;
  // Without this the loop would also pass if both sides gave one height for every size.
  EXPECT_NE(FontMetrics().TextHeight(fonts[0]), FontMetrics().TextHeight(fonts[2]));
}

TEST(UiGraphicsTest, PalettesWithColoursKeepTheRestOfTheirSource) {
  const QPalette source = QApplication::palette();
  const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 128, 0);
  const QPalette first = PaletteWithColors(source, {{QPalette::Base, red}, {QPalette::Text, blue}});
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    EXPECT_EQ(first.color(group, QPalette::Base), red);
    EXPECT_EQ(first.color(group, QPalette::Text), blue);
    EXPECT_TRUE(first.isBrushSet(group, QPalette::Base));
    EXPECT_EQ(first.color(group, QPalette::Window), source.color(group, QPalette::Window));
  }
  // The same request shares the palette made.
  EXPECT_EQ(PaletteWithColors(source, {{QPalette::Base, red}, {QPalette::Text, blue}}).cacheKey(), first.cacheKey());

  // Another source, other colours or fewer of them give a palette of their own.
  QPalette changed = source;
  // Differs from the source in the window colour alone, so a palette kept for the old source would
  // be noticed.
  changed.setColor(QPalette::Window, green);
  const QPalette fromChanged = PaletteWithColors(changed, {{QPalette::Base, red}, {QPalette::Text, blue}});
  EXPECT_EQ(fromChanged.color(QPalette::Window), green);
  EXPECT_EQ(fromChanged.color(QPalette::Base), red);
  EXPECT_EQ(PaletteWithColors(changed, {{QPalette::Base, blue}, {QPalette::Text, blue}}).color(QPalette::Base), blue);
  const QPalette baseOnly = PaletteWithColors(changed, {{QPalette::Base, blue}});
  EXPECT_EQ(baseOnly.color(QPalette::Text), source.color(QPalette::Text));
  // Text was set to blue in the palette made just before and must not carry over. An unset role is
  // one a widget can still inherit.
  EXPECT_FALSE(baseOnly.isBrushSet(QPalette::Active, QPalette::Text));
}

}  // namespace
