/*
 * Translates colours, fonts and palettes between the form's types and Qt's. Colours go through a
 * table of system indexes or are split into bytes, and font names go through a face table in both
 * directions. Text is measured by a replaceable source, which by default builds its QFont with the
 * same conversion that other callers get. PaletteWithColors keeps its last few results, because
 * building a palette for each control would repeat the same work.
 */
#include "platform/ui/UiGraphics.h"

#include <QApplication>
#include <QFontMetrics>
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/classlib/SysUtils.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiStrings.h"

namespace {

struct TRolePair {
  uint32_t Index;
  QPalette::ColorRole Role;
};

// Windows colour indexes and the palette roles that play their part.
constexpr std::array<TRolePair, 29> SystemColors = {{
    {0x01, QPalette::Window},          {0x02, QPalette::Highlight},     {0x03, QPalette::Mid},
    {0x04, QPalette::Window},          {0x05, QPalette::Base},          {0x06, QPalette::Shadow},
    {0x07, QPalette::WindowText},      {0x08, QPalette::Text},          {0x09, QPalette::HighlightedText},
    {0x0A, QPalette::Button},          {0x0B, QPalette::Button},        {0x0C, QPalette::Dark},
    {0x0D, QPalette::Highlight},       {0x0E, QPalette::HighlightedText}, {0x0F, QPalette::Button},
    {0x10, QPalette::Dark},            {0x11, QPalette::PlaceholderText}, {0x12, QPalette::ButtonText},
    {0x13, QPalette::Text},            {0x14, QPalette::Light},         {0x15, QPalette::Shadow},
    {0x16, QPalette::Midlight},        {0x17, QPalette::ToolTipText},   {0x18, QPalette::ToolTipBase},
    {0x1A, QPalette::Link},            {0x1B, QPalette::Highlight},     {0x1C, QPalette::Mid},
    {0x1D, QPalette::Highlight},       {0x1E, QPalette::Window},
}};

struct TFacePair {
  const char* Windows;
  const char* Installed;
};

// Windows faces and installed faces with the same metrics.  The first row
// of an installed face is the name it maps back to.
constexpr std::array<TFacePair, 7> FaceMap = {{
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"MS Sans Serif", "Liberation Sans"},
    {"Microsoft Sans Serif", "Liberation Sans"},
    {"Times", "Liberation Serif"},
    {"Courier", "Liberation Mono"},
}};

class TQtFontMetricSource : public IFontMetricSource {
public:
  // The name, size and style decide whether the kept height still holds; the font's colour is left
  // out because it does not change the height. A lastHeight of -1 means that nothing has been
  // measured yet. The kept values are per thread.
  int32_t TextHeight(const TFont& Font) override {
    // Forms ask for the same font control after control; the last answer
    // is kept.  A font without a size follows the application's default,
    // so it is measured each time.
    thread_local TFont lastFont;
    thread_local int32_t lastHeight = -1;
    if (Font.Size <= 0) return QFontMetrics(FontToQFont(Font)).height();
    if (lastHeight < 0 || Font.Size != lastFont.Size || Font.Style != lastFont.Style || Font.Name != lastFont.Name) {
      lastHeight = QFontMetrics(FontToQFont(Font)).height();
      lastFont = Font;
    }
    return lastHeight;
  }
  int32_t AverageCharWidth(const TFont& Font) override {
    return QFontMetrics(FontToQFont(Font)).averageCharWidth();
  }
  int32_t TextWidth(const TFont& Font, const std::string& Text) override {
    return QFontMetrics(FontToQFont(Font)).horizontalAdvance(AnsiToQString(Text));
  }
};

// Returns a reference to the pointer so that the setter can assign through it; null stands for the
// built-in Qt source.
IFontMetricSource*& CurrentMetrics() {
  static IFontMetricSource* source = nullptr;
  return source;
}

}  // namespace

// Role is written only on success. Indexes without a row, such as 0x00 and 0x19, return false.
bool SystemColorRole(uint32_t Index, QPalette::ColorRole& Role) {
  for (const TRolePair& pair : SystemColors)
    if (pair.Index == Index) {
      Role = pair.Role;
      return true;
    }
  return false;
}

// A top byte of 0xFF marks a system colour whose low byte is the table index: 0xFF000005 gives the
// application palette's Base. Other values hold red in the lowest byte, so 0x00FF8000 is red 0,
// green 128, blue 255. clDefault and unlisted indexes give an invalid QColor, which a caller can
// test to keep its own colour.
QColor ColorToQColor(TColor Color) {
  if (Color == clDefault) return QColor();
  if (Color == clNone) return QColor(Qt::transparent);
  if ((Color & 0xFF000000) == 0xFF000000) {
    QPalette::ColorRole role;
    if (SystemColorRole(Color & 0xFF, role)) return QApplication::palette().color(role);
    return QColor();
  }
  return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

// Converts to RGB first, since a QColor may be held in another model such as HSV. Alpha is
// dropped, so a transparent colour does not come back as clNone.
TColor QColorToColor(const QColor& Color) {
  const QColor rgb = Color.toRgb();
  return static_cast<TColor>(rgb.red()) | (static_cast<TColor>(rgb.green()) << 8) |
         (static_cast<TColor>(rgb.blue()) << 16);
}

std::string MapFontFace(const std::string& WindowsFace) {
  for (const TFacePair& pair : FaceMap)
    if (SameText(WindowsFace, pair.Windows)) return pair.Installed;
  return WindowsFace;
}

// Several Windows names share one installed face, so the way back can differ from the start: "MS
// Sans Serif" maps to "Liberation Sans", which returns as "Arial", the first match. The order of
// the rows in FaceMap therefore matters.
std::string UnmapFontFace(const std::string& InstalledFace) {
  for (const TFacePair& pair : FaceMap)
    if (SameText(InstalledFace, pair.Installed)) return pair.Windows;
  return InstalledFace;
}

namespace {

// One palette made, with what it was made from.
struct TPaletteEntry {
  bool Valid = false;
  // Widgets' palettes share their brushes while they are the same, so
  // comparing with the source kept is quick.
  QPalette Source;
  // Compared on its own because palette equality looks at the brushes, while the mask says which
  // of them were set explicitly and so are not inherited.
  QPalette::ResolveMask SourceMask = 0;
  std::array<TRoleColor, 3> Colors;
  size_t Count = 0;
  QPalette Result;

  // The cheap tests come first and the full palette comparison last. The equal counts also keep
  // the loop within Colors. Order counts: the same role colours listed in another order do not
  // match.
  bool Matches(const QPalette& From, std::initializer_list<TRoleColor> With) const {
    if (!Valid || Count != With.size() || SourceMask != From.resolveMask()) return false;
    size_t i = 0;
    for (const TRoleColor& c : With) {
      if (Colors[i].Role != c.Role || Colors[i].Color != c.Color) return false;
      ++i;
    }
    return Source == From;
  }
};

// A few kinds of controls take turns on a form (a label, an edit, ...):
// a palette for each.
struct TPaletteCache {
  std::array<TPaletteEntry, 4> Entries;
  // The slot to overwrite next; it goes round 0, 1, 2, 3, 0, so a fifth combination replaces the
  // oldest.
  size_t Next = 0;
  bool Registered = false;  // to be cleared when the application ends
};

TPaletteCache& PaletteCache() {
  static TPaletteCache Cache;
  return Cache;
}

// The kept palettes go with the application, not after it.
void ClearPaletteCache() { PaletteCache() = TPaletteCache(); }

}  // namespace

// Returns Source with the given roles set, from the cache if the same request was kept before.
// Source itself is not changed.
QPalette PaletteWithColors(const QPalette& Source, std::initializer_list<TRoleColor> Colors) {
  TPaletteCache& cache = PaletteCache();
  for (const TPaletteEntry& entry : cache.Entries)
    if (entry.Matches(Source, Colors)) return entry.Result;
  QPalette palette = Source;
  for (const TRoleColor& c : Colors) palette.setColor(c.Role, c.Color);
  TPaletteEntry& entry = cache.Entries[cache.Next];
  // More than 3 colours do not fit an entry, and without an application no clean-up could be tied
  // to its end; in both cases the result is returned without being kept.
  if (Colors.size() > entry.Colors.size() || QCoreApplication::instance() == nullptr) return palette;
  // Registered once per application: the clean-up replaces the whole cache and so resets the flag,
  // and a later application object registers again.
  if (!cache.Registered) qAddPostRoutine(ClearPaletteCache);
  cache.Registered = true;
  cache.Next = (cache.Next + 1) % cache.Entries.size();
  entry.Valid = true;
  entry.Source = Source;
  entry.SourceMask = Source.resolveMask();
  std::copy(Colors.begin(), Colors.end(), entry.Colors.begin());
  entry.Count = Colors.size();
  entry.Result = palette;
  return palette;
}

// A size of 0 or less sets nothing, which leaves Qt's default size in force.
QFont FontToQFont(const TFont& Font) {
  QFont font(AnsiToQString(MapFontFace(Font.Name)));
  if (Font.Size > 0) font.setPointSize(Font.Size);
  font.setBold(Font.Style.Contains(TFontStyle::fsBold));
  font.setItalic(Font.Style.Contains(TFontStyle::fsItalic));
  font.setUnderline(Font.Style.Contains(TFontStyle::fsUnderline));
  font.setStrikeOut(Font.Style.Contains(TFontStyle::fsStrikeOut));
  return font;
}

// Qt reports -1 for whichever of point and pixel size was not set, so pixels are converted when
// points are absent: 16 pixels at 96 per inch give 12 points. If neither is positive, the size of
// a new TFont stays.
TFont QFontToFont(const QFont& Font, TColor Color) {
  TFont font;
  font.Name = UnmapFontFace(QStringToAnsi(Font.family()));
  if (Font.pointSize() > 0)
    font.Size = Font.pointSize();
  else if (Font.pixelSize() > 0)
    font.Size = static_cast<int32_t>(std::lround(Font.pixelSize() * 72.0 / PixelsPerInch()));
  if (Font.bold()) font.Style.Include(TFontStyle::fsBold);
  if (Font.italic()) font.Style.Include(TFontStyle::fsItalic);
  if (Font.underline()) font.Style.Include(TFontStyle::fsUnderline);
  if (Font.strikeOut()) font.Style.Include(TFontStyle::fsStrikeOut);
  font.Color = Color;
  return font;
}

IFontMetricSource& FontMetrics() {
  static TQtFontMetricSource qtSource;
  IFontMetricSource* source = CurrentMetrics();
  return source ? *source : qtSource;
}

// Passing null brings back the Qt source. The pointer is kept but never deleted here, so Source
// must live until it is replaced; the returned previous value lets a caller restore it.
IFontMetricSource* SetFontMetricSource(IFontMetricSource* Source) {
  IFontMetricSource* previous = CurrentMetrics();
  CurrentMetrics() = Source;
  return previous;
}
