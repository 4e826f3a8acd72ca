// Text layout of the report's views.  Metrics are measured at 600 dots per
// inch and scaled to report pixels, so a preview, a PDF and a printer break
// the lines of a text alike, and two passes over a report give the same
// pages.  A face the system lacks is replaced by Qt's font matching.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Graphics.h"

class QFont;

// Report pixels per inch: 3.6 per millimetre.
constexpr double rpPixelsPerInch = 18.0 / 5.0 * 25.4;

struct TRpFontMetrics {
  double Ascent = 0;      // report pixels
  double LineHeight = 0;  // from one baseline to the next
};

struct TRpTextLine {
  std::u16string Text;
  double Width = 0;  // report pixels
};

class TRpTextLayout {
public:
  TRpTextLayout();
  ~TRpTextLayout();
  TRpTextLayout(const TRpTextLayout&) = delete;
  TRpTextLayout& operator=(const TRpTextLayout&) = delete;

  TRpFontMetrics Metrics(const TFont& Font);
  double TextWidth(const TFont& Font, std::u16string_view Text);
  // Text split at its line breaks (CR LF, LF or CR) and wrapped at blanks
  // so that no line is wider than MaxWidth; a word wider than MaxWidth alone
  // is split between characters.  Blanks at a wrap are dropped.  With
  // MaxWidth 0 or less only the line breaks split the text.
  std::vector<TRpTextLine> Wrap(const TFont& Font, std::u16string_view Text, double MaxWidth);

private:
  struct TState;
  std::unique_ptr<TState> F;
};

// The Qt font for Font at PointSize points (the font's own size when 0 or
// less); no hinting, so the glyphs scale evenly at every resolution.
QFont RpQFont(const TFont& Font, double PointSize = 0);
